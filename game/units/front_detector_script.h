#pragma once
// The trigger in front of a vehicle: it pauses behind another vehicle that is
// moving and stops to plan afresh in front of one that stands.
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/scene/fields.h"

namespace brask {

class BotScript;
class VehicleScript;

class FrontDetectorScript : public eng::Component {
public:
    eng::Ref<VehicleScript> VS;

private:
    eng::Ref<BotScript> BS;
    static constexpr const char* _Vehicle = "Vehicle";

public:
    // The vehicle this one last stopped for; none when none.
    eng::Ref<eng::SceneObject> obstacleObj;

    void beforeFirstFrame() override;
    void onOverlapStay(eng::Collider& other) override;

    template <class F>
    static void describe(F& f) {
        f.add("VS", &FrontDetectorScript::VS);
    }
};

}  // namespace brask
