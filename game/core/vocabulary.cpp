/*
 * Compares the tags and layers the battle code relies on with those the project defines, and
 * returns one message per mismatch; an empty list means they agree.
 */
#include "game/core/vocabulary.h"

#include "engine/core/scene_object.h"
#include "engine/scene/assets.h"

namespace brask::vocab {

std::vector<std::string> projectProblems() {
    const std::string file = eng::assets::display("project.json");
    std::vector<std::string> problems;
    for (std::string_view t : kTags)
        if (!eng::assets::isKnownTag(std::string(t)))
            problems.push_back(file + ": tags: no tag \"" + std::string(t) + "\", which the battle code uses");
    // A negative l.number accepts the layer at whatever index it has; otherwise the index must
    // match, so a layer expected at 8 but found at 9 is reported.
    for (const layer::Named& l : layer::kUsed) {
        const int n = eng::layers::byName(l.name);
        if (n < 0)
            problems.push_back(file + ": layers: no layer \"" + std::string(l.name) + "\", which the battle code uses");
        else if (l.number >= 0 && n != l.number)
            problems.push_back(file + ": layers: \"" + std::string(l.name) + "\" is layer " + std::to_string(n) +
                               ", the battle code puts it at " + std::to_string(l.number));
    }
    return problems;
}

}  // namespace brask::vocab
