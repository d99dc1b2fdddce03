// A battle scene that lacks one of its parts does not load: the shot battle
// with one part taken away at a time, loaded as the game loads a level.
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/scene/assets.h"
#include "game/core/vocabulary.h"
#include "shot_fixture.h"

namespace brask::test {
namespace {

using json = nlohmann::json;

// The object node at a slash path of a scene file, or null.
json* nodeAt(json& scene, std::string_view path) {
    // Walks one name per round: "Ukr/Brask" finds Ukr among the root objects, then Brask among
    // Ukr's children. An empty path never enters the loop and gives null.
    json* list = &scene["objects"];
    json* node = nullptr;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        node = nullptr;
        // The search runs to the end of the list, so the last of several siblings with the same
        // name wins.
        for (json& n : *list)
            if (n.value("name", "") == name) node = &n;
        if (!node) return nullptr;
        // Checked before the step down, because operator[] on a non-const json object would add a
        // "children" key to the scene.
        if (!path.empty() && !node->contains("children")) return nullptr;
        if (!path.empty()) list = &(*node)["children"];
    }
    return node;
}

// Erases the first child with that name from its parent's list, or from the root objects when the
// path has no slash. The parent must exist, as nodeAt's result is used without a check.
void removeNode(json& scene, std::string_view path) {
    const size_t slash = path.rfind('/');
    json& list =
        slash == std::string_view::npos ? scene["objects"] : (*nodeAt(scene, path.substr(0, slash)))["children"];
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const auto before = list.size();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->value("name", "") == name) {
            list.erase(it);
            break;
        }
    // A path that matched nothing would leave the scene whole and the case would test no change,
    // so the list must be one shorter.
    ASSERT_EQ(list.size(), before - 1) << path;
}

// Every name and index leads to the same file, which is read afresh on each build. That lets the
// test rewrite the file between loads and keep one runtime.
class OneFile final : public eng::SceneSource {
public:
    explicit OneFile(std::string file) : file_(std::move(file)) {}
    int sceneCount() const override { return 1; }
    int indexOf(const std::string&) const override { return 0; }
    std::string nameOf(int) const override { return "broken"; }
    void build(eng::Scene& scene, int) override { eng::assets::loadSceneFile(scene, file_); }

private:
    std::string file_;
};

// Each case edits a copy of the scene, writes it out, loads it and compares the start of the error
// text. The required paths come from the game's own list, so a path added there gets a case here.
TEST_F(Shot, ABattleSceneLackingAPartFailsToLoadNamingThePath) {
    enum class Change { None, Remove, Rename, StripComponent, NoMainCamera };
    struct Case {
        std::string path;
        Change change;
        const char* component;
        std::string says;  // after "<file>: "
    };
    // The untouched scene goes first and must load without an error; otherwise the failures after
    // it would prove nothing about the part taken away.
    std::vector<Case> cases{{"", Change::None, nullptr, ""}};
    for (std::string_view p : vocab::kRequiredPaths) {
        const std::string path(p);
        // Without its manager a scene is no battle scene; a manager elsewhere is one that lacks it.
        const Change change = p == vocab::path::GameManager ? Change::Rename : Change::Remove;
        cases.push_back({path, change, nullptr, path + ": missing; a battle scene holds "});
    }
    // Here the object stays in place and loses just the named component, so the message must name
    // both the path and the component.
    for (const auto& [path, component] :
         {std::pair{"Canvas/GameMenuHolder", "GameMenuHolder"},
          std::pair{"EnvironmentStatic/AssetHolder", "AssetHolder"},
          std::pair{"EnvironmentStatic/AimCursor", "AimingScript"}, std::pair{"Ukr/Brask", "BraskScript"},
          std::pair{"EnvironmentStatic/NavMeshSurfaceVehicle", "NavMeshSurface"},
          std::pair{"Main Camera", "CameraScript"}})
        cases.push_back({path, Change::StripComponent, component, std::string(path) + ": no " + component + ";"});
    // The camera object and its component stay; only the isMain flag is turned off.
    cases.push_back({"Main Camera", Change::NoMainCamera, nullptr, "no main camera;"});

    std::ifstream in(BRASK_TEST_DATA "/shot_battle.json");
    const json whole = json::parse(in);
    const std::string file = (dataDir / "broken.json").string();
    rt = std::make_unique<eng::Runtime>();
    eng::installSystems(*rt, eng::RuntimeSetup{});
    rt->setSceneSource(std::make_shared<OneFile>(file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.component ? std::string(" without ") + c.component : std::string()));
        // A fresh copy for each case, so one case's damage doesn't carry over into the next.
        json scene = whole;
        if (c.change == Change::Remove) {
            removeNode(scene, c.path);
        } else if (c.change != Change::None) {
            json* node = nodeAt(scene, c.path);
            ASSERT_NE(node, nullptr);
            // The renamed object keeps its components, so the scene still has a manager, though
            // not at the required path.
            if (c.change == Change::Rename) (*node)["name"] = c.path + "Elsewhere";
            for (auto it = (*node)["components"].begin(); it != (*node)["components"].end(); ++it) {
                if (c.change == Change::StripComponent && (*it)["component"] == c.component) {
                    (*node)["components"].erase(it);
                    // The erase invalidates the iterator, so the loop has to end here.
                    break;
                }
                if (c.change == Change::NoMainCamera && (*it)["component"] == "Camera") (*it)["isMain"] = false;
            }
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the load reads it.
        std::ofstream(file) << scene.dump(1);
        // Stays empty when the load throws nothing, which passes the untouched case and fails the
        // others.
        std::string message;
        try {
            rt->loadSceneNow(0);
        } catch (const eng::AssetError& e) { message = e.what(); }
        if (c.change == Change::None) {
            EXPECT_EQ(message, "");
            continue;
        }
        // rfind from position 0 asks whether the message starts with this text; what follows is
        // left open.
        EXPECT_EQ(message.rfind(eng::assets::display(file) + ": " + c.says, 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace brask::test
