#pragma once
// GLSL sources. Written to the common subset of GLSL 3.30 core and GLSL ES
// 3.00, so a phone build only swaps the version line.
namespace eng::shaders {

// "#version 330 core" on the desktop, "#version 300 es" on GLES.
const char* header(bool gles);

extern const char* const litVertex;
extern const char* const meshVertex;
extern const char* const litFragment;
extern const char* const groundVertex;
extern const char* const groundFragment;
extern const char* const fxFragment;
extern const char* const shadowVertex;
extern const char* const shadowFragment;
extern const char* const skyVertex;
extern const char* const skyFragment;
extern const char* const particleVertex;
extern const char* const particleFragment;
extern const char* const uiVertex;
extern const char* const uiFragment;

// Every program the renderer links, so the GLES check and the renderer share one list.
enum class ProgramId { Lit, Ground, Fx, Shadow, Sky, Particle, Ui };
struct ProgramSource {
    ProgramId id;
    const char* name;
    const char* vertex;
    const char* fragment;
};
extern const ProgramSource programs[7];

}  // namespace eng::shaders
