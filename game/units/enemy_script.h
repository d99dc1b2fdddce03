#pragma once
// A marker some unit templates carry; it does nothing.
#include "engine/core/component.h"

namespace brask {

class EnemyScript : public eng::Component {};

}  // namespace brask
