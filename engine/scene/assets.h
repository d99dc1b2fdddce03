#pragma once
// Scene, template and project files under the asset folder.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/scene/fields.h"

namespace eng {

// A broken asset: the message names the file, the object path and the field.
struct AssetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace assets {
void setRoot(const std::filesystem::path& root);
const std::filesystem::path& root();
// The asset root from $BRASK_ASSETS, else the installed one (installedRoot of
// this executable), else the folder the build was made from.
std::filesystem::path defaultRoot();
// <prefix>/share/brask/assets for an executable in <prefix>/bin, when it holds
// a project; empty otherwise.
std::filesystem::path installedRoot(const std::filesystem::path& executable);
std::filesystem::path resolve(const std::string& rel);  // root / rel
std::string display(const std::string& rel);             // root / rel as given, for messages
// Why `rel` cannot name an asset (empty, absolute, leaving the folder through
// "..", a NUL, a name too long for the file system); nothing when it can.
std::optional<std::string> pathProblem(const std::string& rel);
// `rel` is a good asset path naming a regular file (following links). Never throws.
bool isFile(const std::string& rel);
// The whole file (`rel` may be absolute: callers check the names a file gives
// with pathProblem first); throws AssetError naming it when the path is refused, it is
// missing, not a regular file (a folder, a FIFO, a device), larger than the
// limit for its kind (maxBytes, or by extension) or unreadable.
std::string readText(const std::string& rel, std::uintmax_t maxBytes = 0);
// The limit readText applies to `rel` when given none: JSON 32 MiB, images,
// sounds and meshes 64 MiB.
std::uintmax_t sizeLimitFor(const std::string& rel);

// Layers, tags, named colours and the fixed step from project.json. Throws AssetError.
struct Project {
    std::vector<std::string> tags;
    // A colour field may name one of these instead of giving its value ("rusMarker").
    std::map<std::string, Color> colours;
    float fixedDeltaTime = 0.02f;
};
const Project& loadProject();
// A module's own reading of project.json (its section: the physics, the
// navigation), run by checkAll as it runs when a runtime is made. It throws
// AssetError naming the file and the key.
using ProjectCheck = std::function<void(const std::string& projectText)>;
void addProjectCheck(const std::string& name, ProjectCheck check);
bool isKnownTag(const std::string& tag);

// Parsed template files, cached by path. Throws AssetError on a broken file.
TemplateRef loadTemplate(const std::string& rel);
void clearTemplateCache();

// Fills the scene from a scene file. Throws AssetError.
void loadSceneFile(Scene& scene, const std::string& rel);
// A check every scene file passes once its objects and references are in place
// and before any of them wakes (what a kind of scene must hold, say). It throws
// AssetError to fail the load; `rel` is the file, for the message. A check added
// again under the same name replaces the first.
using SceneCheck = std::function<void(const Scene& scene, const std::string& rel)>;
void addSceneCheck(const std::string& name, SceneCheck check);
// Reads a whole scene or template file into a scratch scene, so every field and
// reference is checked. Throws AssetError.
void check(const std::string& rel);
// Checks project.json (with every module's section), then every file under scenes/
// and templates/; returns one message per fault (a fault in a base scene once, not
// once per scene built on it).
// The build list, and any file named to dataFile(), are not scene files and are left
// to their owners.
std::vector<std::string> checkAll();
// Marks a file under scenes/ (`rel`, as "scenes/x.json") as data of its own, not a scene.
void dataFile(const std::string& rel);
}  // namespace assets

// Copies a template under `parent` (nullptr: scene root) at a world pose. The
// copy's creation and activation steps run inside this call, after placement.
SceneObject* instantiate(const TemplateRef& t, Transform* parent, const Vec3& position, const Quat& rotation);
SceneObject* instantiate(const TemplateRef& t, Transform* parent = nullptr);

// The build list (scenes/build.json): scenes by build index and name.
class FileSceneSource final : public SceneSource {
public:
    FileSceneSource();  // throws AssetError
    int sceneCount() const override { return static_cast<int>(names_.size()); }
    int indexOf(const std::string& name) const override;
    std::string nameOf(int index) const override;
    void build(Scene& scene, int index) override;
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

}  // namespace eng
