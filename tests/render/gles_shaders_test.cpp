// The phone build runs the same shaders on OpenGL ES 3.0 with only the
// version line swapped: every program the renderer links must build there too.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/shaders.h"
#include "tests/render/xvfb.h"

namespace {

// An ES 3.0 context in a hidden window; the GL entry points come from it, not
// from the desktop library the renderer links.
class GlesContext {
public:
    // Works through video, window, context and entry points in that order and stops at the first
    // stage that fails, leaving the reason in problem_. Entry points that cannot be found go to
    // missing instead. A caller has to check both before using compile, link or string, which call
    // through these pointers without testing them.
    GlesContext() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            problem_ = std::string("SDL video: ") + SDL_GetError();
            return;
        }
        // Set only once the subsystem is up, so the destructor gives back exactly the one
        // reference taken here; SDL counts them.
        video_ = true;
        // GL attributes are process-wide and are read when the window and context are made.
        // Whatever an earlier window asked for is cleared first, and the ES request has to be in
        // place before SDL_CreateWindow.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        window_ = SDL_CreateWindow("gles", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) {
            problem_ = std::string("no window: ") + SDL_GetError();
            return;
        }
        // Also makes the context current on this thread, which the lookups below and every later
        // GL call depend on.
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            problem_ = std::string("no OpenGL ES 3.0 context: ") + SDL_GetError();
            return;
        }
        load(getString, "glGetString");
        load(createShader, "glCreateShader");
        load(shaderSource, "glShaderSource");
        load(compileShader, "glCompileShader");
        load(getShaderiv, "glGetShaderiv");
        load(getShaderInfoLog, "glGetShaderInfoLog");
        load(deleteShader, "glDeleteShader");
        load(createProgram, "glCreateProgram");
        load(attachShader, "glAttachShader");
        load(linkProgram, "glLinkProgram");
        load(getProgramiv, "glGetProgramiv");
        load(getProgramInfoLog, "glGetProgramInfoLog");
        load(deleteProgram, "glDeleteProgram");
    }
    ~GlesContext() {
        // Undone in reverse order: the context before its window, the window before the video
        // subsystem. After a constructor that stopped early the later handles are still null and
        // are skipped.
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (video_) {
            SDL_GL_ResetAttributes();  // the next window in this process wants desktop GL
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    const std::string& problem() const { return problem_; }
    std::string missing;  // entry points the context did not give

    // Compiles one stage; 0 with the driver's log in `log` when it fails.
    GLuint compile(GLenum type, const char* src, std::string& log) {
        const GLuint s = createShader(type);
        // GLSL wants the version directive ahead of any other code, so the header is the first of
        // the two strings. GL joins them, and the null length array means that both are
        // zero-terminated.
        const char* parts[2] = {eng::shaders::header(true), src};
        shaderSource(s, 2, parts, nullptr);
        compileShader(s);
        GLint ok = 0;
        getShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok) return s;
        // The log has to be read before the shader is deleted. When compilation succeeds, log is
        // left as it was.
        log = infoLog(s, getShaderiv, getShaderInfoLog);
        deleteShader(s);
        return 0;
    }
    // Links a vertex and a fragment stage; the driver's log when it fails, else empty.
    std::string link(GLuint vs, GLuint fs, bool& ok) {
        const GLuint p = createProgram();
        attachShader(p, vs);
        attachShader(p, fs);
        linkProgram(p);
        GLint status = 0;
        getProgramiv(p, GL_LINK_STATUS, &status);
        ok = status != 0;
        std::string log = ok ? std::string() : infoLog(p, getProgramiv, getProgramInfoLog);
        // The program is needed only for its link status and log. Deleting it detaches both
        // stages, which stay the caller's to release.
        deleteProgram(p);
        return log;
    }
    std::string string(GLenum name) {
        const auto* s = reinterpret_cast<const char*>(getString(name));
        // glGetString gives null on an error, and a std::string must not be built from null.
        return s ? s : "";
    }
    void release(GLuint shader) { deleteShader(shader); }

private:
    template <class F>
    void load(F& f, const char* name) {
        // F is deduced from the member passed in, so each pointer is cast to its own signature.
        f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
        // The leading space separates the names and lets the list follow "lacks" in the test's
        // message.
        if (!f) missing += std::string(" ") + name;
    }
    template <class Get, class Log>
    static std::string infoLog(GLuint id, Get get, Log read) {
        GLint len = 0;
        get(id, GL_INFO_LOG_LENGTH, &len);
        // The reported length counts the terminator and is 0 when there is no log. The buffer is
        // zeroed and one byte longer: a length of 0 gives two zero bytes, which read back as an
        // empty string.
        std::vector<char> buf(static_cast<size_t>(std::max(len, 1)) + 1, '\0');
        read(id, static_cast<GLsizei>(buf.size()), nullptr, buf.data());
        return buf.data();
    }

    std::string problem_;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    const GLubyte*(APIENTRY* getString)(GLenum) = nullptr;
    PFNGLCREATESHADERPROC createShader = nullptr;
    PFNGLDELETESHADERPROC deleteShader = nullptr;
    PFNGLSHADERSOURCEPROC shaderSource = nullptr;
    PFNGLCOMPILESHADERPROC compileShader = nullptr;
    PFNGLGETSHADERIVPROC getShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog = nullptr;
    PFNGLCREATEPROGRAMPROC createProgram = nullptr;
    PFNGLATTACHSHADERPROC attachShader = nullptr;
    PFNGLLINKPROGRAMPROC linkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog = nullptr;
    PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
};

TEST(GlesShaders, EveryRendererProgramCompilesAndLinksAsGles3) {
    if (!XServer::problem().empty()) GTEST_SKIP() << "no X server: " << XServer::problem();
    GlesContext gl;
    if (!gl.problem().empty()) GTEST_SKIP() << gl.problem();
    // Fatal, because the calls below would otherwise go through a null pointer.
    ASSERT_TRUE(gl.missing.empty()) << "the ES context lacks" << gl.missing;
    const char* driver = SDL_GetCurrentVideoDriver();
    SCOPED_TRACE(std::string(driver ? driver : "?") + " video, " + gl.string(GL_RENDERER) + ", " + gl.string(GL_VERSION));
    // A desktop context would accept what ES refuses: make sure this is ES.
    ASSERT_EQ(gl.string(GL_VERSION).rfind("OpenGL ES 3", 0), 0u) << gl.string(GL_VERSION);
    ASSERT_NE(gl.string(GL_SHADING_LANGUAGE_VERSION).find("ES"), std::string::npos);

    for (const eng::shaders::ProgramSource& p : eng::shaders::programs) {
        SCOPED_TRACE(p.name);
        std::string vlog, flog;
        const GLuint vs = gl.compile(GL_VERTEX_SHADER, p.vertex, vlog);
        const GLuint fs = gl.compile(GL_FRAGMENT_SHADER, p.fragment, flog);
        // Both stages are compiled before either is checked, and the checks do not end the test,
        // so one run lists each broken stage of every program.
        EXPECT_NE(vs, 0u) << p.name << " vertex stage:\n" << vlog;
        EXPECT_NE(fs, 0u) << p.name << " fragment stage:\n" << flog;
        // 0 is never a valid shader name, so linking is tried only with two compiled stages.
        if (vs && fs) {
            bool ok = false;
            const std::string log = gl.link(vs, fs, ok);
            EXPECT_TRUE(ok) << p.name << " does not link:\n" << log;
        }
        // A stage can have compiled while its partner failed, so each is released on its own. link
        // has already deleted its program, so nothing keeps the shaders attached.
        if (vs) gl.release(vs);
        if (fs) gl.release(fs);
    }
}

}  // namespace
