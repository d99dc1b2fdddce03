#pragma once
// The next objective of a training battle, marked on the field: a label over the
// first living unit of its list, kept at that unit's place on the screen every
// frame and hidden while none is alive or the unit is behind the camera. A
// mission sets the list and the label (in the player's language); the mark goes
// by itself once its units are destroyed.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/scene/fields.h"
#include "engine/ui/ui.h"
#include "game/core/game_manager_script.h"
#include "game/core/unit_script.h"

namespace brask {

class ObjectiveMarkerScript final : public eng::Component {
public:
    eng::Ref<eng::SceneObject> label;  // shown and moved; a child with a Text (and whatever draws the arrow)
    eng::Ref<eng::Text> text;
    float heightOverView = 1.2f;  // metres over the unit's view height

    template <class F>
    static void describe(F& f) {
        f.add("label", &ObjectiveMarkerScript::label);
        f.add("text", &ObjectiveMarkerScript::text);
        f.add("heightOverView", &ObjectiveMarkerScript::heightOverView);
    }

    // Marks the units, the first living one shown, with `caption`; an empty list clears the mark.
    void Mark(std::vector<eng::Ref<UnitScript>> units, const std::string& caption);
    void Clear() { Mark({}, std::string()); }

    void beforeFirstFrame() override;
    void afterUpdate() override;

    // The unit the mark stands over now, or null.
    const UnitScript* marked() const;
    bool shown() const;

private:
    std::vector<eng::Ref<UnitScript>> units_;
    eng::Ref<GameManagerScript> gms_;
};

}  // namespace brask
