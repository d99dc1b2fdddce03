#pragma once
// The pool holder on "EnvironmentStatic/AssetHolder": projectile and effect
// pools and the authored assets other components take from it. The battle
// manager and every unit hold it; nothing of it is called yet.
#include "engine/core/component.h"

namespace brask {

class AssetHolder : public eng::Component {};

}  // namespace brask
