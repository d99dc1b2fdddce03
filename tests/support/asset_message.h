#pragma once
// Error messages name the asset folder as it was given (--assets, the test's
// scratch folder); tables of expected messages write it as "assets/".
#include <string>

#include "engine/scene/assets.h"

namespace testsupport {

inline std::string inAssetFolder(std::string message) {
    if (const auto at = message.find("assets/"); at != std::string::npos)
        message.replace(at, 7, (eng::assets::root() / "").string());
    return message;
}

}  // namespace testsupport
