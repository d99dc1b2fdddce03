/*
 * Holds a label over one unit of a list. Mark stores the list and caption and places the label at
 * once; afterUpdate then picks the unit anew, projects its position to the screen and clamps the
 * result to the canvas. Hiding leaves the list alone, so the label returns once the reason is
 * gone.
 */
#include "game/ui/objective_marker.h"

#include <algorithm>
#include <utility>

#include "engine/core/runtime.h"
#include "engine/render/components.h"
#include "game/core/battle_context.h"

namespace brask {

void ObjectiveMarkerScript::Mark(std::vector<eng::Ref<UnitScript>> units, const std::string& caption) {
    units_ = std::move(units);
    if (eng::Text* t = text.get()) t->text = caption;
    afterUpdate();
}

void ObjectiveMarkerScript::beforeFirstFrame() {
    gms_ = battle().GMS;
    afterUpdate();
}

const UnitScript* ObjectiveMarkerScript::marked() const {
    // List order decides: when a unit dies or is switched off, the mark passes to the next one
    // that qualifies.
    for (const eng::Ref<UnitScript>& r : units_)
        if (const UnitScript* u = r.get(); u && !u->dead && u->sceneObject().switchedOn()) return u;
    return nullptr;
}

bool ObjectiveMarkerScript::shown() const {
    const eng::SceneObject* g = label.get();
    return g && g->switchedOn();
}

void ObjectiveMarkerScript::afterUpdate() {
    eng::SceneObject* g = label.get();
    if (!g) return;
    const UnitScript* u = marked();
    const eng::Camera* cam = eng::Camera::main();
    auto* rect = g->component<eng::AnchoredRect>();
    // Never over the pause, result or loss menu.
    const GameManagerScript* gms = gms_.get();
    const bool ended = gms && (gms->gameOver || gms->battleFinished);
    if (!u || !cam || !rect || ended || eng::rt().time().timeScale == 0.f) {
        g->setActive(false);
        return;
    }
    const eng::Vec3 over = u->transform().position() + eng::Vec3(0.f, u->viewPosY + heightOverView, 0.f);
    const eng::Vec3 p = cam->worldToScreen(over);
    // At zero depth or less the point is not in front of the camera, and its projected x and y
    // would mislead.
    if (p.z <= 0.f) {
        g->setActive(false);
        return;
    }
    // Screen pixels to the canvas's units, from its lower left corner.
    const eng::Canvas* canvas = rect->canvas();
    const float scale = canvas ? canvas->scaleFactor(eng::Camera::screenSize()) : 1.f;
    rect->anchorMin = rect->anchorMax = eng::Vec2(0.f, 0.f);
    // Kept whole on the screen: a target near an edge is pointed at from inside it.
    const eng::Vec2 units = eng::Camera::screenSize() / (scale > 0.f ? scale : 1.f);
    const eng::Vec2 size = rect->extraSize;
    eng::Vec2 at = eng::Vec2(p.x, p.y) / (scale > 0.f ? scale : 1.f);
    // The pivot gives the share of the label left of its anchor point. A label 100 wide with pivot
    // 0.5 on a canvas 800 wide keeps x between 50 and 750. A label wider than the canvas makes hi
    // less than lo, which std::clamp does not allow, so that axis is left unclamped.
    const float lo = size.x * rect->pivot.x, hi = units.x - size.x * (1.f - rect->pivot.x);
    if (hi >= lo) at.x = std::clamp(at.x, lo, hi);
    const float bottom = size.y * rect->pivot.y, top = units.y - size.y * (1.f - rect->pivot.y);
    if (top >= bottom) at.y = std::clamp(at.y, bottom, top);
    rect->setAnchorOffset(at);
    g->setActive(true);
}

}  // namespace brask
