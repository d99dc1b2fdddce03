/*
 * Draws a runtime's RenderWorld into a window with OpenGL. Visible meshes become instances
 * collected in groups that share mesh, shader, texture and sides; the instances go up in one
 * buffer, and a group is then drawn with one call per pass. A frame runs shadow map, terrain and
 * opaque models, sky, blended meshes, sprites and lines, particles, and last the screen interface.
 * GPU meshes, textures and groups are cached between frames, and stale meshes and groups are
 * evicted now and then. The window must be open before init(), which needs its GL context, and
 * state such as the active texture unit and depth mask is handed from pass to pass.
 */
#include "engine/render/gl_renderer.h"

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>  // WebGL 2
#else
// Must come before the GL headers: glext.h declares the functions past GL 1.1 as callable
// prototypes only when this is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "engine/render/image_io.h"
#include "engine/render/lod.h"
#include "engine/render/particles.h"
#include "engine/render/sdl_window.h"
#include "engine/render/shaders.h"
#include "engine/render/terrain.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/ui/draw.h"

namespace eng {

namespace {

// Texels along one side of the square shadow map. It sets the shadow viewport, the texel snapping
// and the size below which casters are dropped. At a shadow distance of 110 the box is 132 units
// wide, so a texel covers about 0.064 units.
constexpr int kShadowSize = 2048;
constexpr float kCoarseCellPixels = 20.f;  // on-screen size of a terrain cell below which its chunk goes coarse
// 37 floats per instance: model matrix 0-15, normal matrix 16-24, colour 25-28, smoke parameters
// 29-32, then alpha cutoff, emission and two zeros in 33-36. addInstance writes this layout and
// bindInstanceAttribs reads it, so the three change together.
constexpr int kInstanceFloats = 16 + 9 + 4 + 4 + 4;
// 13 floats: position and size, colour, axis and rotation, look. addParticles writes them and the
// attribute offsets in init() read them.
constexpr int kParticleFloats = 4 + 4 + 4 + 1;

// A linked program and its uniform locations, looked up once per name. The setters write to the
// program in use, so use() has to come first. A name the program lacks gets location -1, which GL
// ignores, so shared setup code may set uniforms that some programs don't have.
struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locs;
    GLint loc(const char* name) {
        auto it = locs.find(name);
        if (it != locs.end()) return it->second;
        const GLint l = glGetUniformLocation(id, name);
        locs.emplace(name, l);
        return l;
    }
    void use() const { glUseProgram(id); }
    void set(const char* n, float v) { glUniform1f(loc(n), v); }
    void set(const char* n, int v) { glUniform1i(loc(n), v); }
    void set(const char* n, const Vec3& v) { glUniform3fv(loc(n), 1, glm::value_ptr(v)); }
    void set(const char* n, const Mat4& m) { glUniformMatrix4fv(loc(n), 1, GL_FALSE, glm::value_ptr(m)); }
};

// Puts the platform's header in front of the source and compiles both as one shader. A failure is
// logged but the shader is still returned; link() then fails on it and reports that to the caller.
GLuint compileStage(GLenum type, const char* src, const char* name) {
    const GLuint s = glCreateShader(type);
#if defined(__EMSCRIPTEN__)
    const char* parts[2] = {shaders::header(true), src};
#else
    const char* parts[2] = {shaders::header(false), src};
#endif
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log::error(std::string("renderer: shader ") + name + " does not compile: " + buf);
    }
    return s;
}

bool link(Program& p, const char* vs, const char* fs, const char* name) {
    const GLuint v = compileStage(GL_VERTEX_SHADER, vs, name), f = compileStage(GL_FRAGMENT_SHADER, fs, name);
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    // Deleting an attached shader only marks it: GL frees it once the program that holds it goes
    // away.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetProgramInfoLog(p.id, sizeof buf, nullptr, buf);
        log::error(std::string("renderer: shader ") + name + " does not link: " + buf);
        return false;
    }
    return true;
}

// The GL objects of one mesh and its bounding sphere in mesh space. It holds plain ids without a
// destructor, so copies name the same objects and evictMeshes() deletes them by hand. The weak
// pointer tells when the mesh itself is gone without keeping it alive.
struct GpuMesh {
    std::weak_ptr<const Mesh> source;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    Vec3 center{0.f};
    float radius = 0.f;
    // Terrain: the chunks drawn last frame and the index buffer made of them.
    GLuint chunkIbo = 0;
    // One entry per chunk, index * 2, plus 1 when its coarse triangles are used.
    std::vector<uint32_t> chunkPick;
};

// An id of 0 marks an image that failed to load; the entry stays cached so the load isn't tried
// again.
struct Texture {
    GLuint id = 0;
    int w = 0, h = 0;
};

// One instanced draw: the same mesh, shader and texture. Groups live across
// frames (their buffers keep their room); a frame refills the ones it uses.
struct Group {
    // Set again on the group's first use in a frame, since the GPU mesh may have been evicted and
    // uploaded anew in between.
    const GpuMesh* mesh = nullptr;
    uint64_t meshId = 0;
    ShaderKind shader = ShaderKind::Lit;
    std::string texture;
    uint32_t textureId = 0;
    bool twoSided = false;
    bool detail = false;  // terrain grain
    std::vector<float> main, shadow;
    size_t mainOffset = 0, shadowOffset = 0;  // floats into the instance buffer
    // Smallest camera depth among the instances in main; orders the blended groups.
    float nearest = 0.f;
    uint64_t usedFrame = 0;
};

// A group's key, of plain ids: mesh, shader, texture (interned), sides, grain.
struct GroupKey {
    // Colour, smoke parameters, cutoff and emission are not part of the key: they travel with each
    // instance, so objects that differ only in those still share one draw.
    uint64_t mesh;
    uint32_t texture;
    uint8_t shader, twoSided, detail;
    bool operator==(const GroupKey& o) const {
        return mesh == o.mesh && texture == o.texture && shader == o.shader && twoSided == o.twoSided && detail == o.detail;
    }
};
// The small fields are shifted to separate bits (detail 0, sides 1, shader from 3, texture from
// 24) before mixing with the multiplied mesh id. The last shift folds high bits into the low ones,
// which pick the bucket.
struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const {
        uint64_t h = k.mesh * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<uint64_t>(k.texture) << 24) ^ (static_cast<uint64_t>(k.shader) << 3) ^
             (static_cast<uint64_t>(k.twoSided) << 1) ^ k.detail;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// The six clip planes in world space, with normals pointing inward. The transpose makes the matrix
// rows available as t[0]..t[3]; a point is inside on the left when x >= -w, which is row 3 plus
// row 0, and the others follow the same way.
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        const Mat4 t = glm::transpose(m);
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
        // Divided by the normal's length so that the plane equation yields a distance in world
        // units, which sphere() compares with a radius.
        for (Vec4& p : planes) p /= glm::length(Vec3(p));
    }
    // Rejects a sphere lying wholly behind one plane. A sphere near a corner can pass although it
    // is outside, which costs a draw but loses nothing visible.
    bool sphere(const Vec3& c, float r) const {
        for (const Vec4& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -r) return false;
        return true;
    }
};

Vec3 rgb(const Color& c) { return Vec3(c.r, c.g, c.b); }

}  // namespace

// The GL objects, caches and per-frame scratch lists behind the renderer. The runtime is borrowed,
// the window owned. Lists are cleared rather than freed, so their capacity carries over to the
// next frame.
struct GlRenderer::Impl {
    Runtime* rt = nullptr;
    std::unique_ptr<SdlWindow> win;
    bool open = true;
    Program lit, ground, fx, shadow, sky, particle, ui;
    GLuint instanceBuffer = 0, particleBuffer = 0, uiBuffer = 0;
    GLuint skyVao = 0, skyVbo = 0, particleVao = 0, uiVao = 0, quadVbo = 0;
    GLsizei skyVertices = 0;
    GLuint shadowFbo = 0, shadowTex = 0;
    GLuint atlasTex = 0;
    uint64_t atlasVersion = 0;
    GLuint whiteTex = 0;
    GLuint puffTex = 0, grainTex = 0;
    GLuint imageSampler = 0;  // images on sprites and interface: clamped, so edges don't wrap
    // By mesh id. Groups keep pointers to these values: an unordered_map leaves its elements in
    // place when it grows, so a pointer holds until evictMeshes() erases the entry.
    std::unordered_map<uint64_t, GpuMesh> meshes;
    std::map<std::string, Texture> textures;
    FrameStats stats;
    uint64_t frame = 0;
    ui::DrawList screenUi, worldUi, worldSprites, worldLinesAlpha, worldLinesAdd;
    std::vector<float> particleAlpha, particleAdd;  // kParticleFloats each; blended ones far to near
    // Depth along the view and the float offset in particleAlpha where that particle starts.
    std::vector<std::pair<float, size_t>> alphaOrder;
    std::vector<float> sortedParticles;
    // Kept across frames so a steady frame allocates nothing.
    std::vector<std::unique_ptr<Group>> groupStore;
    // Points into groupStore, which owns the groups.
    std::unordered_map<GroupKey, Group*, GroupKeyHash> groupIndex;
    std::unordered_map<std::string, uint32_t> textureIds;  // "" is 0
    // frameGroups holds the groups used this frame; opaque and blended are the two draw orders
    // picked from it.
    std::vector<Group*> frameGroups, opaque, blended;
    std::vector<Renderable*> later, visiting;
    std::vector<Light*> points;
    std::vector<float> allInstances;
    std::vector<uint32_t> pick;
    // Gives each distinct path a small number so that group keys compare without strings. The
    // first path gets 1, the second 2; entries are not removed, so a number isn't handed out
    // twice.
    uint32_t textureId(const std::string& path) {
        if (path.empty()) return 0;
        auto it = textureIds.find(path);
        if (it != textureIds.end()) return it->second;
        const uint32_t id = static_cast<uint32_t>(textureIds.size() + 1);
        textureIds.emplace(path, id);
        return id;
    }

    // Draws from the start of the index buffer recorded in the bound vertex array, and counts the
    // work: 36 indices and 10 instances add 120 triangles. Nothing to draw means no call, as for
    // terrain with no chunk in view.
    void draw(GLenum mode, GLsizei count, GLsizei instances) {
        if (instances <= 0 || count <= 0) return;
        glDrawElementsInstanced(mode, count, GL_UNSIGNED_INT, nullptr, instances);
        ++stats.drawCalls;
        stats.triangles += static_cast<long>(count / 3) * instances;
    }

    bool init();
    Program& program(shaders::ProgramId id) {
        switch (id) {
            case shaders::ProgramId::Lit: return lit;
            case shaders::ProgramId::Ground: return ground;
            case shaders::ProgramId::Fx: return fx;
            case shaders::ProgramId::Shadow: return shadow;
            case shaders::ProgramId::Sky: return sky;
            case shaders::ProgramId::Particle: return particle;
            case shaders::ProgramId::Ui: return ui;
        }
        return lit;
    }
    const GpuMesh& gpuMesh(const std::shared_ptr<const Mesh>& m);
    const Texture* texture(const std::string& path);
    void uploadAtlas();
    void bindInstanceAttribs(size_t offsetFloats, bool full);
    // One instanced draw of a group from its instances at `offset` in the
    // frame's instance buffer; `full` feeds the colour and material columns too.
    void drawGroup(const Group& g, size_t offset, bool full, GLsizei instances) {
        if (g.twoSided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        // The vertex array comes first, because bindInstanceAttribs stores its pointers in
        // whichever one is bound. Groups and passes that share a mesh share this array, so the
        // pointers are set again for each draw.
        glBindVertexArray(g.mesh->vao);
        bindInstanceAttribs(offset, full);
        draw(GL_TRIANGLES, g.mesh->indexCount, instances);
    }
    void drawFrame();
    // The camera's placement for building world quads. The frustum is held by reference, so a View
    // must not outlive the frame that made it.
    struct View {
        const Frustum& frustum;
        Vec3 camPos, camFwd, camRight, camUp;
    };
    void buildSpritesAndParticles(const std::vector<Renderable*>& rs, const View& v);
    void addSprite(SpriteRenderer& sr, const View& v);
    void addLine(LineRenderer& lr, const View& v);
    void addParticles(ParticleSystem& ps, const View& v);
    void drawUiList(ui::DrawList& list, const Mat4& viewProj, bool additive, bool depthTest);
    void evictMeshes();
};

// Builds the programs and the fixed GL objects; needs a current context. Returns false when a
// program doesn't link, which makes create() give up.
bool GlRenderer::Impl::init() {
    for (const shaders::ProgramSource& p : shaders::programs)
        if (!link(program(p.id), p.vertex, p.fragment, p.name)) return false;
    glGenBuffers(1, &instanceBuffer);
    glGenBuffers(1, &particleBuffer);
    glGenBuffers(1, &uiBuffer);

    // The sky: a grid over the screen in normalised device coordinates.
    {
        // 32 x 18 cells with two triangles each: 576 cells, 3456 vertices.
        constexpr int kCols = 32, kRows = 18;
        std::vector<float> v;
        v.reserve(kCols * kRows * 12);
        // Maps grid step i of n to -1..1: step 8 of 32 gives -0.5.
        auto at = [](int i, int n) { return -1.f + 2.f * static_cast<float>(i) / static_cast<float>(n); };
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const float x0 = at(c, kCols), x1 = at(c + 1, kCols), y0 = at(r, kRows), y1 = at(r + 1, kRows);
                v.insert(v.end(), {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1});
            }
        skyVertices = static_cast<GLsizei>(v.size() / 2);
        glGenVertexArrays(1, &skyVao);
        glBindVertexArray(skyVao);
        glGenBuffers(1, &skyVbo);
        glBindBuffer(GL_ARRAY_BUFFER, skyVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
    }

    // Particles: one corner quad, per-instance data from particleBuffer.
    glGenVertexArrays(1, &particleVao);
    glBindVertexArray(particleVao);
    // Two triangles of a unit square centred on the origin. Attribute 0 steps per vertex; the four
    // set up below have divisor 1 and step once per particle.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    glGenBuffers(1, &quadVbo);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // glVertexAttribPointer remembers the buffer bound at the time of the call, so this must
    // precede the pointers below. Refilling the same buffer each frame keeps them valid.
    glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
    const GLsizei ps = kParticleFloats * sizeof(float);
    for (GLuint i = 1; i <= 4; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribDivisor(i, 1);
    }
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(0));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(4 * sizeof(float)));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(8 * sizeof(float)));
    glVertexAttribPointer(4, 1, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(12 * sizeof(float)));

    glGenVertexArrays(1, &uiVao);
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiBuffer);
    const GLsizei us = sizeof(ui::Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, us, reinterpret_cast<void*>(offsetof(ui::Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, us, reinterpret_cast<void*>(offsetof(ui::Vertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, us, reinterpret_cast<void*>(offsetof(ui::Vertex, color)));
    glBindVertexArray(0);

    // The sun's shadow map.
    glGenTextures(1, &shadowTex);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    // Depth texture without initial contents; the shadow pass clears and fills it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup returns the result of testing a reference depth against the
    // stored one instead of the depth itself, which is what a shadow sampler needs.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    const GLenum none = GL_NONE;
    // The framebuffer has no colour attachment, so drawing and reading colour are switched off;
    // some desktop GL versions call it incomplete otherwise.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) log::warn("renderer: no shadow map on this GL");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // One opaque white texel, bound in place of a missing image so that sampling leaves colours
    // unchanged.
    const uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &whiteTex);
    glBindTexture(GL_TEXTURE_2D, whiteTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only named here; uploadAtlas() gives it its image on first use.
    glGenTextures(1, &atlasTex);
    // Loaded images repeat on meshes; drawn as a whole image they must not.
    glGenSamplers(1, &imageSampler);
    glSamplerParameteri(imageSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(imageSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(imageSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(imageSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Smoke puffs: lumpy value noise, made once.
    {
        constexpr int N = 128;
        // Hashes a lattice point to a repeatable value in 0..1. The arithmetic is unsigned, so
        // overflow wraps in a defined way; the low 16 bits divided by 65535 give the result.
        auto h = [](int x, int y) {
            uint32_t v = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
            v = (v ^ (v >> 13)) * 1274126177u;
            return static_cast<float>((v ^ (v >> 16)) & 0xFFFF) / 65535.f;
        };
        // Blends the hashed values at the four corners of the cell around (x, y).
        auto noise = [&](float x, float y) {
            const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
            const float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
            // Smooth weights instead of linear ones, flat at both ends so that cell borders don't
            // show as creases: 0.25 becomes 0.156, and 0.5 stays 0.5.
            const float u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy);
            const float a = h(xi, yi) + (h(xi + 1, yi) - h(xi, yi)) * u;
            const float b = h(xi, yi + 1) + (h(xi + 1, yi + 1) - h(xi, yi + 1)) * u;
            return a + (b - a) * v;
        };
        std::vector<uint8_t> px(N * N * 4);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const float fx = static_cast<float>(x) / 16.f, fy = static_cast<float>(y) / 16.f;
                // Three octaves, each at twice the frequency of the one before; the weights add up
                // to 1, so n stays in 0..1.
                const float n = noise(fx, fy) * 0.55f + noise(fx * 2.f, fy * 2.f) * 0.3f + noise(fx * 4.f, fy * 4.f) * 0.15f;
                // The darkest value is 0.35, and brightness reaches full white from n of about
                // 0.72 on.
                const auto b = static_cast<uint8_t>(std::clamp(0.35f + n * 0.9f, 0.f, 1.f) * 255.f);
                uint8_t* p = &px[static_cast<size_t>((y * N + x) * 4)];
                p[0] = p[1] = p[2] = b;
                p[3] = 255;
            }
        // Ground grain and smoke noise: one value per texel on a lattice that
        // wraps, so the texture tiles; the sampler interpolates.
        constexpr int G = 64;
        // The hash is read 1000 columns away from the puff's lattice, so the two textures don't
        // repeat the same values.
        std::vector<uint8_t> grain(G * G);
        for (int y = 0; y < G; ++y)
            for (int x = 0; x < G; ++x) grain[static_cast<size_t>(y * G + x)] = static_cast<uint8_t>(h(x + 1000, y) * 255.f);
        glGenTextures(1, &grainTex);
        glBindTexture(GL_TEXTURE_2D, grainTex);
        // Rows here are single bytes packed tightly. The default alignment of 4 fits only widths
        // divisible by four, so 1 holds for other values of G too; it is put back because unpack
        // alignment is global state.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, G, G, 0, GL_RED, GL_UNSIGNED_BYTE, grain.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

        glGenTextures(1, &puffTex);
        glBindTexture(GL_TEXTURE_2D, puffTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, N, N, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    return true;
}

// Returns the GPU copy of a mesh, uploading it on first sight of its id. Data changed later under
// the same id is not uploaded again. The reference stays valid until evictMeshes() drops the
// entry.
const GpuMesh& GlRenderer::Impl::gpuMesh(const std::shared_ptr<const Mesh>& m) {
    auto it = meshes.find(m->id());
    if (it != meshes.end()) return it->second;
    const MeshData& d = m->data();
    GpuMesh g;
    g.source = m;
    const size_t n = d.positions.size();
    std::vector<float> v;
    v.reserve(n * 12);
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = d.positions[i];
        // Meshes may lack normals, texture coordinates or colours, or have fewer than positions;
        // the gaps are filled so that the layout stays at 12 floats per vertex.
        const Vec3 nn = i < d.normals.size() ? d.normals[i] : math::kUp;
        const Vec2 uv = i < d.uvs.size() ? d.uvs[i] : Vec2(0.f);
        const Color c = i < d.colors.size() ? d.colors[i] : Color(1.f, 1.f, 1.f, 1.f);
        v.insert(v.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
    }
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    const GLsizei s = 12 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(6 * sizeof(float)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(8 * sizeof(float)));
    glGenBuffers(1, &g.ibo);
    // The element buffer binding belongs to the vertex array, so it must be made while g.vao is
    // bound; draw() relies on finding it there.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)), d.indices.data(),
                 GL_STATIC_DRAW);
    // Attributes 4 to 13 step per instance. They are only enabled here: their pointers depend on
    // where a group's instances lie in the frame's buffer, so bindInstanceAttribs sets them at
    // draw time.
    for (GLuint i = 4; i <= 13; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribDivisor(i, 1);
    }
    glBindVertexArray(0);
    g.indexCount = static_cast<GLsizei>(d.indices.size());
    g.center = (d.boundsMin + d.boundsMax) * 0.5f;
    // Half the diagonal of the bounding box, so the sphere encloses the whole box: a 2 x 2 x 2
    // cube gets 1.73.
    g.radius = glm::length(d.boundsMax - d.boundsMin) * 0.5f;
    return meshes.emplace(m->id(), g).first->second;
}

// Drops groups unused for more than 240 frames and GPU meshes whose source no longer exists.
// drawFrame() calls it before it collects instances, so the groups it fills afterwards look their
// meshes up afresh.
void GlRenderer::Impl::evictMeshes() {
    // Groups not drawn for a while go (their mesh may be going too).
    for (auto it = groupIndex.begin(); it != groupIndex.end();)
        it = frame - it->second->usedFrame > 240 ? groupIndex.erase(it) : std::next(it);
    // Same limit as for the index above. The index holds raw pointers to these groups, so the two
    // conditions must stay equal.
    std::erase_if(groupStore, [&](const std::unique_ptr<Group>& g) { return frame - g->usedFrame > 240; });
    for (auto it = meshes.begin(); it != meshes.end();) {
        // Nobody holds the mesh any more, so no renderer can ask for this id again through it.
        if (it->second.source.expired()) {
            glDeleteVertexArrays(1, &it->second.vao);
            glDeleteBuffers(1, &it->second.vbo);
            glDeleteBuffers(1, &it->second.ibo);
            if (it->second.chunkIbo) glDeleteBuffers(1, &it->second.chunkIbo);
            it = meshes.erase(it);
        } else {
            ++it;
        }
    }
}

// Looks up or loads an image by asset path. Null means draw without one, either because the path
// is empty or because loading failed; a failure is remembered and logged once. Pointers stay
// valid, as map entries don't move and none are erased.
const Texture* GlRenderer::Impl::texture(const std::string& path) {
    if (path.empty()) return nullptr;
    auto it = textures.find(path);
    if (it != textures.end()) return it->second.id ? &it->second : nullptr;
    Texture t;
    Bitmap img;
    std::string err;
    // Only a regular file inside the asset folder; anything else draws untextured.
    if (assets::isFile(path) && loadImage(assets::resolve(path).string(), img, err)) {
        glGenTextures(1, &t.id);
        glBindTexture(GL_TEXTURE_2D, t.id);
        // Loading leaves the new texture bound on the active unit, so callers fetch the texture
        // first and bind what they want afterwards.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        t.w = img.width;
        t.h = img.height;
    } else {
        log::error("renderer: " + assets::display(path) + ": " + err);
    }
    auto& slot = textures[path] = t;
    return slot.id ? &slot : nullptr;
}

void GlRenderer::Impl::uploadAtlas() {
    const ui::AtlasImage& a = ui::atlasImage();
    // 0 means nothing has been uploaded yet, so a match on 0 still uploads.
    if (a.version == atlasVersion && atlasVersion != 0) return;
    glBindTexture(GL_TEXTURE_2D, atlasTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, a.width, a.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, a.rgba.data());
    // The atlas has no mipmaps. GL's default minifying filter expects them and would treat the
    // texture as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    atlasVersion = a.version;
}

// Points the bound vertex array's instance attributes at one group's part of the shared buffer.
// The start goes into the pointers, since the draw call takes no first instance: offset 74 is the
// third instance, 296 bytes in.
void GlRenderer::Impl::bindInstanceAttribs(size_t offsetFloats, bool full) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    const GLsizei s = kInstanceFloats * sizeof(float);
    auto at = [&](size_t f) { return reinterpret_cast<void*>((offsetFloats + f) * sizeof(float)); };
    for (GLuint i = 0; i < 4; ++i) glVertexAttribPointer(4 + i, 4, GL_FLOAT, GL_FALSE, s, at(i * 4));
    // The shadow pass needs the model matrix and nothing more; the other pointers keep what an
    // earlier draw set.
    if (!full) return;
    for (GLuint i = 0; i < 3; ++i) glVertexAttribPointer(8 + i, 3, GL_FLOAT, GL_FALSE, s, at(16 + i * 3));
    glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, s, at(25));
    glVertexAttribPointer(12, 4, GL_FLOAT, GL_FALSE, s, at(29));
    glVertexAttribPointer(13, 4, GL_FLOAT, GL_FALSE, s, at(33));
}

// Draws a list's batches in order with the interface program. It leaves blending on, and culling
// and depth writes off, so a pass that follows must set what it needs.
void GlRenderer::Impl::drawUiList(ui::DrawList& list, const Mat4& viewProj, bool additive, bool depthTest) {
    if (list.vertices.empty()) return;
    uploadAtlas();
    ui.use();
    ui.set("u_viewProj", viewProj);
    ui.set("u_tex", 0);
    ui.set("u_additive", additive ? 1.f : 0.f);
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(ui::Vertex)), list.vertices.data(),
                 GL_STREAM_DRAW);
    if (depthTest) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // The alpha channel has its own factors so that the target's alpha doesn't drop. Source alpha
    // 0.5 over 1 gives 1, where using the colour factors for alpha would give 0.75.
    if (additive) glBlendFunc(GL_ONE, GL_ONE);
    else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    for (const ui::Batch& b : list.batches) {
        // A named image that can't be loaded draws plain: its uvs span the whole
        // texture, and on the atlas that would be every shape and glyph at once.
        const Texture* t = b.texture.empty() ? nullptr : texture(b.texture);
        glBindTexture(GL_TEXTURE_2D, t ? t->id : b.texture.empty() ? atlasTex : whiteTex);
        glBindSampler(0, t ? imageSampler : 0);  // loaded images have mipmaps; the atlas has none
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        ++stats.drawCalls;
    }
    // A bound sampler overrides the texture's own settings on this unit; left in place, it would
    // stop model textures from repeating.
    glBindSampler(0, 0);
    glBindVertexArray(0);
}

namespace {

// A camera-facing quad for a sprite or one segment of a line.
void pushWorldQuad(ui::DrawList& list, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec4& uv,
                   const Color& ca, const Color& cb) {
    // a and b take the first colour, c and d the second, so on a line the colour fades from one
    // end of the segment to the other. a gets the (x, y) corner of uv and c the opposite (z, w)
    // corner.
    list.quad({a, {uv.x, uv.y}, ca}, {b, {uv.z, uv.y}, ca}, {c, {uv.z, uv.w}, cb}, {d, {uv.x, uv.w}, cb});
}

}  // namespace

// Adds one quad around the object's position, spanned by the camera's axes for a billboard or the
// object's own axes otherwise.
void GlRenderer::Impl::addSprite(SpriteRenderer& sr, const View& v) {
    const Transform& t = sr.transform();
    const Vec3 c = t.position();
    const Vec3 scale = t.worldScale();
    // A generous radius: an unscaled 1 x 1 sprite gets 2.45 though its corners lie 0.71 from the
    // centre. Sprites near the edge of the view are therefore kept.
    if (!v.frustum.sphere(c, glm::length(sr.size) * glm::length(scale))) return;
    const Vec3 rx = (sr.billboard ? v.camRight : t.right()) * sr.size.x * 0.5f * scale.x;
    const Vec3 ry = (sr.billboard ? v.camUp : t.up()) * sr.size.y * 0.5f * scale.y;
    const Vec4 uv = ui::spriteUv(sr.sprite);
    // The sprite's own tint multiplies the override or material colour.
    const Color col = sr.color * sr.effectiveColor();
    worldSprites.useTexture(sr.sprite.texture);
    pushWorldQuad(worldSprites, c - rx - ry, c + rx - ry, c + rx + ry, c - rx + ry, uv, col, col);
}

// Adds one quad per segment, in the additive or the blended list according to the material. Each
// segment works out its own sideways direction, so quads at a bend don't share corners.
void GlRenderer::Impl::addLine(LineRenderer& lr, const View& v) {
    const auto& pts = lr.positions;
    if (pts.size() < 2) return;
    const bool add = lr.sharedMaterial()->shader() == ShaderKind::Additive;
    ui::DrawList& dl = add ? worldLinesAdd : worldLinesAlpha;
    dl.useTexture("");
    // Both corners are the same atlas point, so the whole quad samples a single spot.
    const Vec4 atlasWhite(ui::whiteUv(), ui::whiteUv());
    const Mat4 m = lr.useWorldSpace ? Mat4(1.f) : lr.transform().localToWorld();
    const Color mc = lr.effectiveColor();
    // The number of segments; at least 1 thanks to the size check above, so the divisions below
    // are defined.
    const float last = static_cast<float>(pts.size() - 1);
    auto tint = [&](float t) { return Color::lerp(lr.startColor, lr.endColor, t) * mc; };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        // Progress goes by point index, not by length: with 5 points the steps are 0, 0.25, 0.5,
        // 0.75 and 1 however far apart they lie.
        const float t0 = static_cast<float>(i) / last, t1 = static_cast<float>(i + 1) / last;
        const Vec3 a = Vec3(m * Vec4(pts[i], 1.f)), b = Vec3(m * Vec4(pts[i + 1], 1.f));
        // Widened across the line as seen from the camera.
        const Vec3 side = math::normalizeSafe(glm::cross(b - a, v.camPos - (a + b) * 0.5f));
        const float w0 = math::lerp(lr.startWidth, lr.endWidth, t0) * 0.5f;
        const float w1 = math::lerp(lr.startWidth, lr.endWidth, t1) * 0.5f;
        pushWorldQuad(dl, a - side * w0, a + side * w0, b + side * w1, b - side * w1, atlasWhite, tint(t0), tint(t1));
    }
}

// Appends a system's particles in view to the blended or additive array in the layout of
// kParticleFloats, with size, colour and alpha taken at the particle's age.
void GlRenderer::Impl::addParticles(ParticleSystem& ps, const View& v) {
    if (ps.particles().empty()) return;
    const Mat4 m = ps.worldSpace ? Mat4(1.f) : ps.transform().localToWorld();
    const bool additive = ps.blend == ParticleBlend::Additive;
    std::vector<float>& out = additive ? particleAdd : particleAlpha;
    const Color mc = ps.effectiveColor();
    const size_t nColors = ps.colorOverLife.size();
    const float look = static_cast<float>(static_cast<int>(ps.look));
    for (const auto& p : ps.particles()) {
        const Vec3 pos = Vec3(m * Vec4(p.position, 1.f));
        if (!v.frustum.sphere(pos, p.size * 2.f)) continue;
        const float life = math::clamp01(p.age / p.lifetime);
        const float size = p.size * (ps.sizeOverLife.empty() ? 1.f : ps.sizeOverLife.evaluate(life));
        Color c = p.color;
        if (nColors == 1) {
            c = c * ps.colorOverLife[0];
        } else if (nColors > 1) {
            // With 3 colours and life 0.75, f is 1.5: halfway between colours 1 and 2. At life 1,
            // f is 2; the limit on i keeps i + 1 in range and the fraction of 1 yields the last
            // colour.
            const float f = life * static_cast<float>(nColors - 1);
            const size_t i = std::min(static_cast<size_t>(f), nColors - 2);
            c = c * Color::lerp(ps.colorOverLife[i], ps.colorOverLife[i + 1], f - static_cast<float>(i));
        }
        if (!ps.alphaOverLife.empty()) c.a *= ps.alphaOverLife.evaluate(life);
        c = c * mc;
        Vec3 axis(0.f);
        if (ps.look == ParticleLook::Spark) {
            // w is 0 because a velocity turns and scales with the object but must not pick up its
            // position.
            const Vec3 vel = ps.worldSpace ? p.velocity : Vec3(m * Vec4(p.velocity, 0.f));
            axis = -vel * ps.stretch;
            // A spark that hardly moves would have no length, so it gets a short downward axis of
            // its own size.
            if (math::lengthSquared(axis) < 1e-6f) axis = -math::kUp * size;
        }
        // Recorded before the insert, while out.size() is still the start of this particle.
        // Additive ones need no order, since a sum comes out the same either way.
        if (!additive) alphaOrder.push_back({glm::dot(pos - v.camPos, v.camFwd), out.size()});
        out.insert(out.end(), {pos.x, pos.y, pos.z, size, c.r, c.g, c.b, c.a, axis.x, axis.y, axis.z,
                               p.rotation * math::kDeg2Rad, look});
        ++stats.particles;
    }
}

// Refills the sprite, line and particle lists from the renderers that drawFrame() put aside, then
// orders the blended particles. Renderers of kinds not listed in the switch are passed over.
void GlRenderer::Impl::buildSpritesAndParticles(const std::vector<Renderable*>& rs, const View& v) {
    worldSprites.clear();
    worldLinesAlpha.clear();
    worldLinesAdd.clear();
    particleAlpha.clear();
    particleAdd.clear();
    alphaOrder.clear();
    for (Renderable* r : rs) {
        switch (r->renderKind()) {
            case RenderKind::Sprite: addSprite(static_cast<SpriteRenderer&>(*r), v); break;
            case RenderKind::Line: addLine(static_cast<LineRenderer&>(*r), v); break;
            case RenderKind::Particles: addParticles(static_cast<ParticleSystem&>(*r), v); break;
            default: break;
        }
    }
    // Back to front for blended particles.
    if (alphaOrder.empty()) return;
    // Greater depth first, so nearer particles blend over farther ones.
    std::sort(alphaOrder.begin(), alphaOrder.end(), [](auto& a, auto& b) { return a.first > b.first; });
    sortedParticles.clear();
    // Copies whole 13-float records by their offsets; sorting the small pairs first avoids moving
    // the records more than once.
    for (auto& [d, at] : alphaOrder)
        sortedParticles.insert(sortedParticles.end(), particleAlpha.begin() + static_cast<long>(at),
                               particleAlpha.begin() + static_cast<long>(at + kParticleFloats));
    // Swapping hands the old storage to sortedParticles, so both arrays keep their room.
    particleAlpha.swap(sortedParticles);
}

// Draws the whole frame into the back buffer without showing it; render() presents it and
// screenshot() reads it. Without a camera only the clear and the screen interface are drawn.
void GlRenderer::Impl::drawFrame() {
    stats = FrameStats{};
    ++frame;
    if (frame % 120 == 0) evictMeshes();
    const int W = win->width(), H = win->height();
    glViewport(0, 0, W, H);
    RenderWorld& world = renderWorld(*rt);
    Camera* cam = Camera::main();
    bool screenBuilt = false;

    // The same values as RenderEnvironment's own defaults, so a scene without one looks like a
    // scene with an untouched one. Keep the two in step.
    struct Env {
        Color skyTop{0.33f, 0.52f, 0.82f, 1.f}, skyHorizon{0.74f, 0.82f, 0.9f, 1.f}, groundColor{0.42f, 0.44f, 0.36f, 1.f};
        Color ambientSky{0.5f, 0.56f, 0.66f, 1.f}, ambientGround{0.32f, 0.3f, 0.26f, 1.f};
        float fogDensity = 0.004f, shadowDistance = 110.f;
    } env;
    // Only the first enabled environment counts.
    if (const RenderEnvironment* first = world.environments.first()) {
        const RenderEnvironment& e = *first;
        env = Env{e.skyTop, e.skyHorizon, e.groundColor, e.ambientSky, e.ambientGround, e.fogDensity, e.shadowDistance};
    }

    // Sun and point lights.
    Vec3 sunDir = math::normalizeSafe(Vec3(0.4f, 0.8f, -0.45f));
    Vec3 sunColor(0.f);
    bool sunShadows = false;
    points.clear();
    bool anyLight = false;
    world.lights.forEach([&](Light* l) {
        anyLight = true;
        if (l->kind == LightType::Directional) {
            // A sunColor of zero means no sun has been found yet. The first directional light that
            // isn't black wins; one with zero intensity leaves the colour at zero, so a later one
            // can still take its place.
            if (sunColor == Vec3(0.f)) {
                sunDir = -l->transform().forward();
                sunColor = rgb(l->color) * std::max(l->intensity, 0.f);
                sunShadows = l->shadows;
            }
        } else if (l->intensity > 0.f) {
            points.push_back(l);
        }
    });
    // Default daylight for a scene with no lights at all, without shadows because sunShadows stays
    // false. A scene lit by point lights alone gets no sun.
    if (!anyLight) sunColor = Vec3(1.f, 0.96f, 0.88f);

    const Color bg = cam ? cam->backgroundColor : Color(0.1f, 0.1f, 0.12f, 1.f);
    glClearColor(bg.r, bg.g, bg.b, 1.f);
    // glClear respects the depth mask, so with writes off the depth buffer would keep old values.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (cam) {
        const Mat4 view = cam->viewMatrix();
        const Mat4 proj = cam->projectionMatrix();
        const Mat4 viewProj = proj * view;
        const Frustum frustum(viewProj);
        const Vec3 camPos = cam->transform().position();
        const Vec3 camFwd = cam->transform().forward();
        const Vec3 camRight = cam->transform().right(), camUp = cam->transform().up();

        // Nearest point lights to the camera first.
        std::sort(points.begin(), points.end(), [&](Light* a, Light* b) {
            return math::lengthSquared(a->transform().position() - camPos) < math::lengthSquared(b->transform().position() - camPos);
        });
        // Four is the size of pointPos and pointColor below and of the uniform arrays they fill.
        // The sort has to come first so that the nearest ones survive.
        if (points.size() > 4) points.resize(4);

        // Shadow box: around the part of the battlefield in front of the camera.
        const float shadowDist = std::max(env.shadowDistance, 10.f);
        // At a shadow distance of 110 the centre lies 55 ahead and the radius is 66, so the box
        // reaches from a little behind the camera to 121 ahead.
        Vec3 focus = camPos + camFwd * (shadowDist * 0.5f);
        const float radius = shadowDist * 0.6f;
        // The light stands two radii from the focus and sees up to four, which puts the focus in
        // the middle of its depth range. The up vector changes when the sun is almost overhead,
        // because lookAt fails when up and view direction are parallel.
        const Mat4 lightView = glm::lookAt(focus + sunDir * radius * 2.f, focus, std::fabs(sunDir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0));
        Mat4 lightProj = glm::ortho(-radius, radius, -radius, radius, 0.1f, radius * 4.f);
        {
            // Snap to whole texels so the shadows don't shimmer as the camera moves.
            const Mat4 lvp = lightProj * lightView;
            Vec4 o = lvp * Vec4(0.f, 0.f, 0.f, 1.f);
            // The map spans -1..1, so one unit is 1024 texels.
            const float half = kShadowSize * 0.5f;
            // Rounds where the world origin lands to a whole texel: 0.30005 is texel 307.25, which
            // snaps to 307, or 0.2998. The difference moves the whole projection by less than a
            // texel.
            const Vec2 snapped = glm::round(Vec2(o) * half) / half;
            lightProj = glm::translate(Mat4(1.f), Vec3(snapped - Vec2(o), 0.f)) * lightProj;
        }
        const Mat4 lightViewProj = lightProj * lightView;
        const Mat4 shadowMatrix = lightViewProj;
        const bool doShadows = sunShadows && sunColor != Vec3(0.f);

        // Group the mesh renderers.
        for (Group* g : frameGroups) {
            // clear() keeps the capacity for this frame's instances.
            g->main.clear();
            g->shadow.clear();
        }
        frameGroups.clear();

        const float tanHalf = std::tan(math::clamp(cam->fieldOfView, 1.f, 179.f) * 0.5f * math::kDeg2Rad);
        // Pixels covered by one world unit at depth 1. For 1080 rows and 60 degrees it is about
        // 935, so a radius of 1 at depth 10 measures about 94 pixels.
        const float pixelsPerUnitAtOne = static_cast<float>(H) * 0.5f / tanHalf;
        // Small parts (limbs, helmets, wheels) cast no shadow of their own: the
        // bodies they hang on do, at a fraction of the vertex work.
        const float shadowTexel = std::max(2.f * radius / static_cast<float>(kShadowSize), 0.3f);
        // Finds or makes the group for a mesh and material. The first use in a frame also
        // refreshes the mesh pointer and lists the group in frameGroups, so it appears there once
        // however many instances follow.
        auto groupFor = [&](const std::shared_ptr<const Mesh>& mesh, const Material& mat, bool detail) -> Group& {
            const GroupKey key{mesh->id(), textureId(mat.texture), static_cast<uint8_t>(mat.shader()),
                               static_cast<uint8_t>(mat.twoSided), static_cast<uint8_t>(detail)};
            Group*& slot = groupIndex[key];
            if (!slot) {
                groupStore.push_back(std::make_unique<Group>());
                slot = groupStore.back().get();
                slot->meshId = key.mesh;
                slot->shader = mat.shader();
                slot->texture = mat.texture;
                slot->textureId = key.texture;
                slot->twoSided = mat.twoSided;
                slot->detail = detail;
            }
            Group& g = *slot;
            // The frame counter is raised before drawing and so is at least 1 here; a new group,
            // with usedFrame 0, counts as not yet used.
            if (g.usedFrame != frame) {
                g.usedFrame = frame;
                g.mesh = &gpuMesh(mesh);
                frameGroups.push_back(&g);
            }
            return g;
        };
        // Decides whether a mesh is seen, casts a shadow, or both, and appends its instance data
        // to the matching lists. An object outside the view can still be a caster, so the two
        // tests are separate.
        auto addInstance = [&](Renderable& r, const std::shared_ptr<const Mesh>& mesh, const Mat4& model, bool detail) {
            const GpuMesh& gm = gpuMesh(mesh);
            const Vec3 wc = Vec3(model * Vec4(gm.center, 1.f));
            // The largest axis scale, so the sphere still encloses the mesh when the axes differ:
            // scale (1, 3, 1) uses 3.
            const float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
            const float wr = gm.radius * scale;
            // Parts of a pixel or two (limbs of far soldiers) are left out, and
            // so are casters small on screen and shadows falling far from the view.
            const float depth = glm::dot(wc - camPos, camFwd);
            // A centre at or behind the camera has no sensible size on screen. The huge value
            // keeps the object from being dropped as too small, as it may still reach into view;
            // the frustum decides.
            const float pixels = depth <= 0.f ? 1e9f : wr * pixelsPerUnitAtOne / depth;
            const bool inView = lod::drawn(pixels) && frustum.sphere(wc, wr);
            const Material& mat = *r.sharedMaterial();
            // The extra 12 units let objects just outside the view throw shadows into it. The
            // distance test drops casters well beyond the shadow box.
            const bool caster = doShadows && r.castShadows && mat.shader() == ShaderKind::Lit &&
                                lod::castsShadow(pixels, wr, shadowTexel) &&
                                glm::length(wc - focus) < radius * 1.5f + wr && frustum.sphere(wc, wr + 12.f);
            if (!inView && !caster) return;
            float inst[kInstanceFloats];
            std::copy(glm::value_ptr(model), glm::value_ptr(model) + 16, inst);
            // The inverse transpose keeps normals perpendicular to surfaces under uneven scale,
            // where the model matrix itself would tilt them.
            const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(model)));
            std::copy(glm::value_ptr(nm), glm::value_ptr(nm) + 9, inst + 16);
            // The object's block over the material's properties, read in place.
            const MaterialOverrides& own = r.materialOverrides();
            // Chosen per property, so an override of the colour alone leaves the material's
            // emission and the rest in force.
            auto from = [&](int id) -> const MaterialOverrides& { return own.has(id) ? own : mat.properties(); };
            const Color c = from(prop::color()).getColor(prop::color());
            const Vec4 sp = from(prop::smokeParams()).getVector(prop::smokeParams());
            inst[25] = c.r; inst[26] = c.g; inst[27] = c.b; inst[28] = c.a;
            inst[29] = sp.x; inst[30] = sp.y; inst[31] = sp.z; inst[32] = sp.w;
            inst[33] = from(prop::alphaCutoff()).getFloat(prop::alphaCutoff());
            inst[34] = from(prop::emission()).getFloat(prop::emission());
            // Unused; they fill the last group of four.
            inst[35] = 0.f; inst[36] = 0.f;
            // Round shapes lose sides when small on screen, and in the shadow map.
            auto level = [&](int steps) {
                const std::shared_ptr<const Mesh>* m = &mesh;
                // Stops at the coarsest mesh there is, so a step count larger than the chain does
                // no harm.
                for (; steps > 0 && (*m)->coarser(); --steps) m = &(*m)->coarser();
                return *m;
            };
            if (inView) {
                Group& g = groupFor(level(lod::level(pixels)), mat, detail);
                g.main.insert(g.main.end(), inst, inst + kInstanceFloats);
                // The first instance of the frame sets the value, replacing last frame's; the
                // later ones lower it.
                g.nearest = g.main.size() == kInstanceFloats ? depth : std::min(g.nearest, depth);
                ++stats.instances;
            }
            if (caster) {
                // The shadow may use a coarser mesh than the view does, so one object can end up
                // in two groups.
                Group& g = groupFor(level(lod::shadowLevel(pixels)), mat, detail);
                g.shadow.insert(g.shadow.end(), inst, inst + kInstanceFloats);
            }
        };

        // The terrain by chunks: those in view, coarse when a cell is small on screen.
        auto pickTerrainChunks = [&](TerrainRenderer& tr) {
            const std::shared_ptr<const Mesh>& mesh = tr.mesh();
            const Mat4& model = tr.transform().localToWorld();
            // addInstance has no return value; an unchanged count means the terrain isn't in view,
            // so the chunk list is left as it was.
            const auto before = stats.instances;
            addInstance(tr, mesh, model, true);
            if (stats.instances == before) return;
            // The entry must exist by now: addInstance has just looked this mesh up through
            // gpuMesh().
            GpuMesh& gm = meshes.at(mesh->id());
            const float cell = tr.cellSize() * glm::length(Vec3(model[0]));
            pick.clear();
            const auto& chunks = tr.chunks();
            for (uint32_t i = 0; i < chunks.size(); ++i) {
                const TerrainChunk& ch = chunks[i];
                const Vec3 c = Vec3(model * Vec4((ch.boundsMin + ch.boundsMax) * 0.5f, 1.f));
                // Half the transformed diagonal; w of 0 keeps the terrain's position out of the
                // length.
                const float rad = glm::length(Vec3(model * Vec4(ch.boundsMax - ch.boundsMin, 0.f))) * 0.5f;
                if (!frustum.sphere(c, rad)) continue;
                // Distance to the near side of the chunk's sphere. The floor of 0.1 covers a
                // camera inside it, where the difference would be zero or negative.
                const float dist = std::max(glm::length(c - camPos) - rad, 0.1f);
                // With 2-unit cells and 935 pixels per unit at distance 1, a chunk 100 away has
                // cells of 18.7 pixels, below the limit of 20, and goes coarse.
                const bool coarse = ch.coarseCount > 0 && cell * pixelsPerUnitAtOne / dist < kCoarseCellPixels;
                // Chunk 5 drawn coarse is stored as 11; below, 11 / 2 gives the chunk back and 11
                // % 2 the choice.
                pick.push_back(i * 2 + (coarse ? 1 : 0));
            }
            // Chunks are visited in index order, so equal lists mean the same triangles, and a
            // still camera uploads nothing.
            if (pick != gm.chunkPick || !gm.chunkIbo) {
                std::vector<uint32_t> idx;
                const auto& all = mesh->data().indices;
                for (uint32_t p : pick) {
                    const TerrainChunk& ch = chunks[p / 2];
                    const uint32_t first = p % 2 ? ch.coarseFirst : ch.fineFirst, count = p % 2 ? ch.coarseCount : ch.fineCount;
                    idx.insert(idx.end(), all.begin() + first, all.begin() + first + count);
                }
                if (!gm.chunkIbo) glGenBuffers(1, &gm.chunkIbo);
                // Binding the chunk buffer under the mesh's vertex array replaces the full index
                // buffer there, so later draws of this mesh take the picked triangles. indexCount
                // must be updated along with it.
                glBindVertexArray(gm.vao);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm.chunkIbo);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                             GL_DYNAMIC_DRAW);
                glBindVertexArray(0);
                gm.indexCount = static_cast<GLsizei>(idx.size());
                gm.chunkPick = pick;
            }
        };

        later.clear();
        visiting.clear();
        // Copied to a plain array so that the loop below can look ahead by index.
        world.renderables.forEach([&](Renderable* r) { visiting.push_back(r); });
        // Each renderer, its object and its transform lie apart on the heap, and
        // waiting on memory was most of our part of a frame: fetch a few ahead,
        // each step of the chain once the step before it has arrived.
        auto ahead = [](const void* p) {
            // Three neighbouring 64-byte blocks. A prefetch is a hint and doesn't fault on a bad
            // address.
            __builtin_prefetch(p);
            __builtin_prefetch(static_cast<const char*>(p) + 64);
            __builtin_prefetch(static_cast<const char*>(p) + 128);
        };
        const size_t count = visiting.size();
        for (size_t i = 0; i < count; ++i) {
            // The distances shrink along the chain: finding an object's address reads its
            // renderer, which was fetched four rounds earlier, and the same holds for the
            // transform.
            if (i + 12 < count) ahead(visiting[i + 12]);
            if (i + 8 < count) ahead(&visiting[i + 8]->sceneObject());
            if (i + 4 < count) ahead(&visiting[i + 4]->transform());
            Renderable* r = visiting[i];
            if (!r->visible()) continue;
            switch (r->renderKind()) {
                case RenderKind::Mesh: {
                    auto* mr = static_cast<MeshRenderer*>(r);
                    // The mesh's own matrix applies first, then the object's placement in the
                    // world.
                    addInstance(*mr, mr->meshData(), mr->transform().localToWorld() * mr->meshMatrix(), false);
                    break;
                }
                case RenderKind::Terrain: pickTerrainChunks(static_cast<TerrainRenderer&>(*r)); break;
                default: later.push_back(r);  // after the shadow pass is on its way
            }
        }
        // The order of the old map of keys: mesh, shader, texture by name, sides, grain.
        std::sort(frameGroups.begin(), frameGroups.end(), [](const Group* a, const Group* b) {
            if (a->meshId != b->meshId) return a->meshId < b->meshId;
            if (a->shader != b->shader) return static_cast<int>(a->shader) < static_cast<int>(b->shader);
            // The ids serve as a cheap test for equality; the order itself comes from the names,
            // so it doesn't depend on which texture was seen first.
            if (a->textureId != b->textureId) return a->texture < b->texture;
            if (a->twoSided != b->twoSided) return a->twoSided < b->twoSided;
            return a->detail < b->detail;
        });

        // One upload of every instance of the frame.
        std::vector<float>& all = allInstances;
        all.clear();
        for (Group* gp : frameGroups) {
            Group& g = *gp;
            // Kept as offsets, not pointers: the array can move while it grows, and the attribute
            // setup needs positions in the GL buffer.
            g.mainOffset = all.size();
            all.insert(all.end(), g.main.begin(), g.main.end());
            g.shadowOffset = all.size();
            all.insert(all.end(), g.shadow.begin(), g.shadow.end());
        }
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        // Replaces the buffer's storage as a whole, so the driver can give it new memory instead
        // of waiting for draws that still read the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(float)), all.data(), GL_STREAM_DRAW);

        // Shadow pass.
        if (doShadows) {
            glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
            glViewport(0, 0, kShadowSize, kShadowSize);
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            // Only the faces turned away from the sun: closed models cast the same
            // shadow with half the triangles, and lit faces don't shadow themselves.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CCW);
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Pushes stored depths slightly away from the light, more on steep surfaces, so that
            // rounding in the map doesn't make a surface shadow itself.
            glPolygonOffset(1.5f, 3.f);
            shadow.use();
            shadow.set("u_light", lightViewProj);
            for (Group* g : frameGroups) {
                // A group filled only for the view has no shadow instances and is skipped.
                const GLsizei n = static_cast<GLsizei>(g->shadow.size() / kInstanceFloats);
                if (n > 0) drawGroup(*g, g->shadowOffset, false, n);
            }
            glDisable(GL_POLYGON_OFFSET_FILL);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, W, H);
        }

        const Vec3 fogColor = rgb(env.skyHorizon);
        // Selects a program and sets the uniforms for camera, sun, ambient light and fog. Texture
        // units are fixed for the frame: 0 for colour, 1 for the shadow map, 2 for puffs, 3 for
        // grain.
        auto common = [&](Program& p) {
            p.use();
            p.set("u_viewProj", viewProj);
            p.set("u_light", shadowMatrix);
            p.set("u_sunDir", sunDir);
            p.set("u_sunColor", sunColor);
            p.set("u_skyAmbient", rgb(env.ambientSky));
            p.set("u_groundAmbient", rgb(env.ambientGround));
            p.set("u_camPos", camPos);
            p.set("u_fogColor", fogColor);
            p.set("u_fogDensity", env.fogDensity);
            p.set("u_tex", 0);
            p.set("u_grainTex", 3);
        };

        // Sprites, lines, particles and interface: built while the rasteriser
        // draws the shadow map.
        buildSpritesAndParticles(later, View{frustum, camPos, camFwd, camRight, camUp});
        worldUi.clear();
        ui::buildWorldDrawList(*rt, &cam->transform(), worldUi);
        screenUi.clear();
        ui::buildScreenDrawList(*rt, Vec2(static_cast<float>(W), static_cast<float>(H)), screenUi);
        // Tells the code after the camera block that the interface list is already filled.
        screenBuilt = true;

        // Opaque.
        glEnable(GL_DEPTH_TEST);
        // Depth function, viewport and culling were changed by the shadow pass, so the main pass
        // sets its own.
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);  // the view flips z, so outward counter-clockwise faces come out clockwise
        Vec4 pointPos[4], pointColor[4];
        for (size_t i = 0; i < points.size(); ++i) {
            // The range travels in w. u_pointCount tells the shader how many of the four slots are
            // filled.
            pointPos[i] = Vec4(points[i]->transform().position(), points[i]->range);
            pointColor[i] = Vec4(rgb(points[i]->color) * points[i]->intensity, 1.f);
        }
        // Uniforms belong to their program and survive a switch, so both are prepared once here
        // and the loop below only has to call use().
        for (Program* p : {&ground, &lit}) {
            common(*p);
            p->set("u_shadowMap", 1);
            p->set("u_grainScale", 1.3f / 64.f);
            p->set("u_shadowOn", doShadows ? 1.f : 0.f);
            p->set("u_pointCount", static_cast<int>(points.size()));
            glUniform4fv(p->loc("u_pointPos"), 4, glm::value_ptr(pointPos[0]));
            glUniform4fv(p->loc("u_pointColor"), 4, glm::value_ptr(pointColor[0]));
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadowTex);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, grainTex);
        // Later code binds textures without naming a unit and expects unit 0 to be active.
        glActiveTexture(GL_TEXTURE0);
        // The terrain first, each side in group order (by hand: the standard stable algorithms allocate).
        opaque.clear();
        // The first round takes the groups with grain, the second the rest, both in the sorted
        // order of frameGroups.
        for (int terrainPass = 1; terrainPass >= 0; --terrainPass)
            for (Group* g : frameGroups)
                if ((g->shader == ShaderKind::Lit || g->shader == ShaderKind::Unlit) && !g->main.empty() &&
                    g->detail == (terrainPass == 1))
                    opaque.push_back(g);
        for (size_t gi = 0; gi < opaque.size(); ++gi) {
            Group& g = *opaque[gi];
            const GLsizei n = static_cast<GLsizei>(g.main.size() / kInstanceFloats);
            // The terrain is most of the screen: set the rasteriser on it while the models are submitted.
            if (gi > 0 && opaque[gi - 1]->detail && !g.detail) glFlush();
            if (g.detail) {
                ground.use();  // splat colours from the vertices; no texture
            } else {
                lit.use();
                const Texture* t = texture(g.texture);
                // White stands in when there is no image, so the unit doesn't keep the previous
                // group's texture.
                glBindTexture(GL_TEXTURE_2D, t ? t->id : whiteTex);
                lit.set("u_hasTex", t ? 1.f : 0.f);
                lit.set("u_unlit", g.shader == ShaderKind::Unlit ? 1.f : 0.f);
            }
            drawGroup(g, g.mainOffset, true, n);
        }

        // Sky behind everything drawn so far.
        glDisable(GL_CULL_FACE);
        // Depth writes stay off for the sky and the blended draws after it: they are hidden by
        // opaque surfaces but don't cut holes in one another.
        glDepthMask(GL_FALSE);
        sky.use();
        sky.set("u_invViewProj", glm::inverse(viewProj));
        sky.set("u_skyTop", rgb(env.skyTop));
        sky.set("u_skyHorizon", rgb(env.skyHorizon));
        sky.set("u_groundColor", rgb(env.groundColor));
        sky.set("u_sunDir", sunDir);
        sky.set("u_sunColor", sunColor);
        glBindVertexArray(skyVao);
        glDrawArrays(GL_TRIANGLES, 0, skyVertices);
        ++stats.drawCalls;

        // Blended meshes: smoke and transparent far to near by group, additive last.
        blended.clear();
        // Shaders other than Lit and Unlit count as blended.
        for (Group* g : frameGroups)
            if (g->shader != ShaderKind::Lit && g->shader != ShaderKind::Unlit && !g->main.empty()) blended.push_back(g);
        // When exactly one of the two is additive, the other goes first. Otherwise the group whose
        // nearest instance is farther away goes first; instances inside a group keep the order in
        // which they were added.
        auto blendedBefore = [](const Group* a, const Group* b) {
            const bool aa = a->shader == ShaderKind::Additive, ba = b->shader == ShaderKind::Additive;
            if (aa != ba) return ba;
            return a->nearest > b->nearest;
        };
        // Stable insertion sort: a handful of groups, and no scratch buffer.
        for (size_t i = 1; i < blended.size(); ++i)
            for (size_t j = i; j > 0 && blendedBefore(blended[j], blended[j - 1]); --j) std::swap(blended[j], blended[j - 1]);
        glEnable(GL_BLEND);
        common(fx);
        fx.set("u_time", static_cast<float>(rt->time().time));
        for (Group* g : blended) {
            const bool add = g->shader == ShaderKind::Additive;
            if (add) glBlendFunc(GL_ONE, GL_ONE);
            else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // 2 is additive, 1 smoke, 0 plain transparency.
            fx.set("u_mode", add ? 2.f : g->shader == ShaderKind::Smoke ? 1.f : 0.f);
            const Texture* t = texture(g->texture);
            glBindTexture(GL_TEXTURE_2D, t ? t->id : whiteTex);
            fx.set("u_hasTex", t ? 1.f : 0.f);
            // Drawn without drawGroup(), which would turn culling back on for one-sided groups;
            // here it stays off from the sky pass, so both faces show.
            glBindVertexArray(g->mesh->vao);
            bindInstanceAttribs(g->mainOffset, true);
            draw(GL_TRIANGLES, g->mesh->indexCount, static_cast<GLsizei>(g->main.size() / kInstanceFloats));
        }

        // World sprites, lines and health bars.
        drawUiList(worldSprites, viewProj, false, true);
        drawUiList(worldLinesAlpha, viewProj, false, true);
        drawUiList(worldUi, viewProj, false, true);

        // Particles.
        particle.use();
        particle.set("u_viewProj", viewProj);
        particle.set("u_camRight", camRight);
        particle.set("u_camUp", camUp);
        particle.set("u_camPos", camPos);
        particle.set("u_fogColor", fogColor);
        particle.set("u_fogDensity", env.fogDensity);
        particle.set("u_puff", 2);
        // The puff texture goes on its own unit, then unit 0 is made active again for the
        // interface lists that follow.
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, puffTex);
        glActiveTexture(GL_TEXTURE0);
        // Set again here because drawUiList returns early on an empty list and can't be relied on
        // to leave these states.
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBindVertexArray(particleVao);
        // Blended particles first, already sorted far to near, then the additive ones.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<float>& data = pass == 0 ? particleAlpha : particleAdd;
            if (data.empty()) continue;
            if (pass == 0) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            else glBlendFunc(GL_ONE, GL_ONE);
            particle.set("u_additive", pass == 1 ? 1.f : 0.f);
            glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STREAM_DRAW);
            // Six corner vertices per particle; 130 floats make 10 instances.
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(data.size() / kParticleFloats));
            ++stats.drawCalls;
        }
        drawUiList(worldLinesAdd, viewProj, true, true);
    }

    // Screen-space UI on top.
    if (!screenBuilt) {
        // Reached without a camera, so menus still show when the scene has none.
        screenUi.clear();
        ui::buildScreenDrawList(*rt, Vec2(static_cast<float>(W), static_cast<float>(H)), screenUi);
    }
    // One unit is one pixel with the origin at the bottom left, the same convention as
    // Camera::worldToScreen. The depth test is off, so it covers the world.
    drawUiList(screenUi, glm::ortho(0.f, static_cast<float>(W), 0.f, static_cast<float>(H), -1.f, 1.f), false, false);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
}

// Opens the window, connects input and builds the GL objects, in that order since GL calls need
// the window's context. Returns null when the window can't be opened or a shader program fails; a
// bad icon only logs a warning.
std::shared_ptr<GlRenderer> GlRenderer::create(Runtime& rt, const Options& o) {
    auto win = SdlWindow::open(o.title, o.width, o.height, o.vsync);
    if (!win) return nullptr;
    std::shared_ptr<GlRenderer> r(new GlRenderer());
    r->impl_ = std::make_unique<Impl>();
    r->impl_->rt = &rt;
    r->impl_->win = std::move(win);
    // The window is given a pointer to the runtime's input, and the renderer keeps one to the
    // runtime, so the runtime has to outlive both.
    r->impl_->win->attachInput(&rt.input());
    if (!o.icon.empty()) {
        Bitmap icon;
        std::string error;
        if (loadImage(o.icon, icon, error)) r->impl_->win->setIcon(icon);
        else log::warn("window: icon " + o.icon + ": " + error);
    }
    if (o.fullscreen) r->impl_->win->setFullscreen(true);
    // Read after the switch to fullscreen, which can change the size, so that projections start
    // with the right aspect.
    rt.input().screenSize = Vec2(static_cast<float>(r->impl_->win->width()), static_cast<float>(r->impl_->win->height()));
    if (!r->impl_->init()) return nullptr;
    const char* glr = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString can return null, which must not reach std::string.
    log::info(std::string("renderer: ") + (glr ? glr : "unknown GL") + ", " + std::to_string(r->impl_->win->width()) +
              "x" + std::to_string(r->impl_->win->height()));
    return r;
}

// Defined here because Impl is a complete type in this file, as deleting it requires.
GlRenderer::~GlRenderer() = default;

// Handles window events. A false result marks the window closed and asks the runtime to quit.
void GlRenderer::lateFrame() {
    if (!impl_->win->pollEvents()) {
        impl_->open = false;
        impl_->rt->quit();
    }
}

void GlRenderer::render() {
    impl_->drawFrame();
    impl_->win->present();
}

// Draws a frame, reads it back and writes a PNG. It doesn't present, but it does count as a frame:
// the statistics and the frame counter change.
bool GlRenderer::screenshot(const std::string& path) {
    // Draw the frame again into the back buffer and read it before any swap.
    impl_->drawFrame();
    // Waits until the drawing is finished.
    glFinish();
    const int w = impl_->win->width(), h = impl_->win->height();
    Bitmap img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Rows are read without padding, to match the tightly sized array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    // GL returns the bottom row first, while image files start at the top.
    flipRows(img);
    // Blending can leave alpha below full in the back buffer; every fourth byte is set so the
    // picture is opaque.
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    std::string err;
    if (!savePng(path, img, err)) {
        log::error("screenshot: can't write " + path + ": " + err);
        return false;
    }
    log::info("screenshot: " + path);
    return true;
}

// Refers to the live counters, which the next drawn frame resets; copy them to compare frames.
const GlRenderer::FrameStats& GlRenderer::lastFrame() const { return impl_->stats; }
SdlWindow& GlRenderer::window() { return *impl_->win; }
bool GlRenderer::windowOpen() const { return impl_->open; }

}  // namespace eng
