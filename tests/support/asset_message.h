#pragma once
// Error messages name the asset folder as it was given (--assets, the test's
// scratch folder); tables of expected messages write it as "assets/".
#include <string>

#include "engine/scene/assets.h"

namespace testsupport {

inline std::string inAssetFolder(std::string message) {
    const std::string folder = (eng::assets::root() / "").string();
    for (size_t at = message.find("assets/"); at != std::string::npos; at = message.find("assets/", at)) {
        // Only where a file name starts, not inside a longer word.
        if (at == 0 || message[at - 1] == ' ' || message[at - 1] == '(') {
            message.replace(at, 7, folder);
            at += folder.size();
        } else {
            at += 7;
        }
    }
    return message;
}

}  // namespace testsupport
