/*
 * Places UI rectangles, orders and hit-tests canvases, and turns touches into button clicks,
 * slider drags and text-field focus. Geometry is not cached: a query walks from an object up to
 * its canvas and composes offsets and scales on the way back down. Canvases enter a per-runtime
 * list when enabled, and drawing order and hit testing both start from that list. Once a frame the
 * touch pass finds the graphic under a finger, climbs to its control and remembers the press until
 * the finger lifts. Controls then run their handlers, either actions looked up by name in a
 * process-wide table or listeners added from code.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/core/scene_object.h"
#include "engine/core/ref_list.h"
#include "engine/core/runtime.h"
#include "engine/scene/fields.h"
#include "engine/services/localisation.h"
#include "engine/services/log.h"
#include "engine/ui/text_field.h"

namespace eng {

namespace {

// The enabled canvases of one runtime.
struct CanvasList {
    RefList<Canvas> canvases;
};
RefList<Canvas>& canvasList(Runtime& r) { return r.state<CanvasList>().canvases; }

// An object that is in no scene falls back to the current runtime.
Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}

// With no runtime a 1280 by 720 screen is assumed. Both sides are kept at 1 or more, so later
// divisions and logarithms never see a zero size.
Vec2 screenOfRuntime() {
    if (!Runtime::exists()) return Vec2(1280.f, 720.f);
    const Vec2 s = rt().input().screenSize;
    return Vec2(std::max(s.x, 1.f), std::max(s.y, 1.f));
}

// canvas point = offset + scale * local point
struct Affine {
    // Scale per axis plus an offset, with no rotation, so a mapped rectangle stays axis-aligned.
    Vec2 s{1.f}, o{0.f};
    Vec2 apply(const Vec2& p) const { return o + s * p; }
};

// One object's place: `local` is its box with the pivot at the origin, and `toCanvas` carries that
// box into canvas units. Keeping the two apart lets scale act around the pivot.
struct Layout {
    Affine toCanvas;
    UiRect local;  // around the pivot, before scale
    Canvas* canvas = nullptr;
};

// Declared early because layoutOf and parentLayout call each other, one level up the hierarchy at
// a time.
Layout layoutOf(const SceneObject& go);

// The rectangle children of `go` are laid out in.
Layout parentLayout(const SceneObject& go) {
    // The nearest ancestor with a Canvas or an AnchoredRect decides. The canvas is tested first,
    // so on an object holding both the recursion ends there.
    for (Transform* p = go.transform().parent(); p; p = p->parent()) {
        SceneObject& pg = p->sceneObject();
        if (Canvas* c = pg.component<Canvas>()) {
            Layout l;
            l.canvas = c;
            if (c->renderMode == CanvasMode::ScreenSpace) {
                // The box of a screen canvas starts at the bottom-left corner and is measured in
                // canvas units, not pixels.
                l.local = UiRect{Vec2(0.f), c->size(screenOfRuntime())};
            } else if (AnchoredRect* rt = pg.component<AnchoredRect>()) {
                // A world canvas has no parent box to stretch in, so its anchors are ignored and
                // extraSize is the whole size. Size 100 with pivot 0.5 gives -50 to 50, the same
                // as the fallback below.
                const Vec2 size = rt->extraSize;
                l.local = UiRect{-rt->pivot * size, (Vec2(1.f) - rt->pivot) * size};
            } else {
                l.local = UiRect{Vec2(-50.f), Vec2(50.f)};
            }
            return l;
        }
        if (pg.component<AnchoredRect>()) return layoutOf(pg);
        // A plain object in between passes its parent's rectangle through.
    }
    // No canvas above: the screen itself is the parent box, and `canvas` stays null, which callers
    // must check.
    Layout l;
    l.local = UiRect{Vec2(0.f), screenOfRuntime()};
    return l;
}

Layout layoutOf(const SceneObject& go) {
    Layout p = parentLayout(go);
    const AnchoredRect* r = go.component<AnchoredRect>();
    // An object without a rectangle takes over its parent's layout unchanged.
    if (!r) return p;
    const Vec2 psize = p.local.size();
    // One axis as an example: parent 0 to 200, anchors 0.25 and 0.75, extraSize 20, pivot 0.5,
    // offset 10. The anchors land at 50 and 150, the size is 100 + 20 = 120 and the pivot sits at
    // 100 + 10 = 110, so the box covers 50 to 170.
    const Vec2 aMin = p.local.min + r->anchorMin * psize;
    const Vec2 aMax = p.local.min + r->anchorMax * psize;
    const Vec2 size = (r->anchorMax - r->anchorMin) * psize + r->extraSize;
    const Vec2 pivotPos = aMin + (aMax - aMin) * r->pivot + r->anchorOffset;
    const Vec3 ls = go.transform().localScale();
    // Starting from 1 means fitting can only shrink. A 300 by 100 box in a 200 by 200 parent with
    // margin 10 has 180 of room, so the ratios are 0.6 and 1.8 and the fit is 0.6. The object's
    // own local scale is not counted here; it multiplies the result below.
    float fit = 1.f;
    if (r->fitInParent) {
        const Vec2 room = psize - Vec2(2.f * r->fitMargin);
        if (size.x > 0.f) fit = std::min(fit, std::max(room.x, 0.f) / size.x);
        if (size.y > 0.f) fit = std::min(fit, std::max(room.y, 0.f) / size.y);
        // A parent smaller than its margins would give 0; the floor keeps the scale above zero for
        // code that divides by it.
        fit = std::max(fit, 1e-3f);
    }
    Layout l;
    l.canvas = p.canvas;
    // The pivot is a point in the parent's box, so it goes through the parent's mapping. The
    // object's own scale joins only in `s`, and so leaves the pivot where it is.
    l.toCanvas.o = p.toCanvas.apply(pivotPos);
    l.toCanvas.s = p.toCanvas.s * Vec2(ls.x, ls.y) * fit;
    l.local = UiRect{-r->pivot * size, (Vec2(1.f) - r->pivot) * size};
    return l;
}

// A negative scale swaps the corners; taking min and max again keeps the rectangle well formed.
UiRect mapRect(const Affine& a, const UiRect& r) {
    const Vec2 p = a.apply(r.min), q = a.apply(r.max);
    return UiRect{glm::min(p, q), glm::max(p, q)};
}

// Built on first use, so actions can be registered before main without depending on initialisation
// order. All runtimes of the process share the table.
std::unordered_map<std::string, ui::ActionFn>& actions() {
    static std::unordered_map<std::string, ui::ActionFn> a;
    return a;
}

// Names from the root down, joined with slashes; used to say in the log which button a failed
// handler belongs to.
std::string pathOf(const SceneObject& go) {
    std::string p = go.name();
    for (Transform* t = go.transform().parent(); t; t = t->parent()) p = t->sceneObject().name() + "/" + p;
    return p;
}

}  // namespace

// ---- canvas and rectangles ------------------------------------------------

float Canvas::scaleFactor(Vec2 screen) const {
    if (renderMode == CanvasMode::WorldSpace) return 1.f;
    // Without a usable reference size the canvas is one unit per pixel, and neither the user's
    // scale nor minUnits applies.
    if (referenceResolution.x <= 0.f || referenceResolution.y <= 0.f) return 1.f;
    screen = glm::max(screen, Vec2(1.f));
    // Match in log space, so halving one side and doubling the other cancel out.
    const float lw = std::log2(screen.x / referenceResolution.x);
    const float lh = std::log2(screen.y / referenceResolution.y);
    // With a reference of 1000 by 500 and a screen of 2000 by 250 the logs are 1 and -1; a match
    // of 0.5 blends them to 0, which gives a factor of 1.
    float k = std::exp2(math::lerp(lw, lh, math::clamp01(matchWidthOrHeight))) * ui::userScale();
    // These caps come after the user's scale, so enlarging the UI can't leave fewer than minUnits
    // units across. 800 units on a 400 pixel screen hold the factor at 0.5 or below.
    if (minUnits.x > 0.f) k = std::min(k, screen.x / minUnits.x);
    if (minUnits.y > 0.f) k = std::min(k, screen.y / minUnits.y);
    return k;
}

// Pixels divided by pixels per unit: 2000 pixels at a factor of 2 are 1000 units.
Vec2 Canvas::size(Vec2 screen) const { return glm::max(screen, Vec2(1.f)) / scaleFactor(screen); }

// Adding and removing must reach the same runtime's list, so both go through ownerRuntime.
void Canvas::onEnable() { canvasList(ownerRuntime(*this)).add(this); }
void Canvas::onDisable() { canvasList(ownerRuntime(*this)).remove(this); }

Canvas* AnchoredRect::canvas() const { return layoutOf(sceneObject()).canvas; }

UiRect AnchoredRect::canvasRect() const {
    const Layout l = layoutOf(sceneObject());
    return mapRect(l.toCanvas, l.local);
}

UiRect AnchoredRect::screenRect() const {
    const Layout l = layoutOf(sceneObject());
    const UiRect r = mapRect(l.toCanvas, l.local);
    // A world canvas has a factor of 1, and so does a missing one; the result is then in canvas
    // units as they are.
    const float k = l.canvas ? l.canvas->scaleFactor(screenOfRuntime()) : 1.f;
    return UiRect{r.min * k, r.max * k};
}

// The size before any scale, neither its own nor an ancestor's nor that of fitInParent.
Vec2 AnchoredRect::rectSize() const { return layoutOf(sceneObject()).local.size(); }

// The product of all scales up to the canvas, fitInParent included. The sign is dropped, so a
// mirrored object still gives a positive factor.
Vec2 AnchoredRect::lossyScale() const { return glm::abs(layoutOf(sceneObject()).toCanvas.s); }

AnchoredRect* Graphic::anchoredRect() const { return sceneObject().component<AnchoredRect>(); }

Color Graphic::drawColor() const {
    Color c = color;
    // Only a Button on the same object tints the graphic; graphics on its children keep their own
    // colour.
    if (const Button* b = sceneObject().component<Button>()) {
        const Color t = b->tint();
        c = c * t;
    }
    return c;
}

void LocalizedText::refresh() {
    Text* t = sceneObject().component<Text>();
    if (!t || phrase.empty()) return;
    // A phrase with no translation leaves the text as it was.
    if (auto s = Localisation::instance().text(phrase)) t->text = *s;
}

// ---- actions --------------------------------------------------------------

namespace ui {

// Registering a name again replaces the earlier function.
void registerActionFn(const std::string& call, ActionFn fn) { actions()[call] = std::move(fn); }
bool hasAction(const std::string& call) { return actions().count(call) > 0; }

// Returns false, with a log line naming `where`, if the target is gone or the name is unknown.
// True means the function was called, not that it achieved anything.
bool invoke(const UiAction& a, const std::string& where) {
    SceneObject* target = a.target.get();
    if (!target) {
        log::error(where + ": the handler \"" + a.call + "\" has no target object");
        return false;
    }
    auto it = actions().find(a.call);
    if (it == actions().end()) {
        log::error(where + ": no handler \"" + a.call + "\" is registered");
        return false;
    }
    it->second(*target, a);
    return true;
}

}  // namespace ui

// ---- button ---------------------------------------------------------------

int Button::addListener(std::function<void()> fn) {
    listeners_.emplace_back(nextId_, std::move(fn));
    // The id handed out is the one just stored, since the increment happens after the value is
    // read.
    return nextId_++;
}

// An unknown id changes nothing. A listener removed by a handler during a click still runs in that
// click, because click walks a copy.
void Button::removeListener(int id) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](auto& l) { return l.first == id; }),
                     listeners_.end());
}

bool Button::click() {
    if (!interactable || !isLive()) return false;
    // Taken before any handler runs, since the button may not exist afterwards. Nothing below the
    // copies touches a member, and that must stay so.
    const std::string where = pathOf(sceneObject());
    // Copies: a handler may change the lists or destroy the button.
    const auto authored = onClick;
    const auto code = listeners_;
    for (const UiAction& a : authored) ui::invoke(a, where);
    for (const auto& [id, fn] : code)
        if (fn) fn();
    return true;
}

Color Button::tint() const {
    // Disabled wins over pressed, so a button switched off under a finger shows as disabled at
    // once.
    if (!interactable) return disabledColor;
    return pressed ? pressedColor : normalColor;
}

// ---- slider ---------------------------------------------------------------

float Slider::normalizedValue() const {
    // Equal bounds would divide by zero, so they read as 0.
    return maxValue > minValue ? (value_ - minValue) / (maxValue - minValue) : 0.f;
}

void Slider::setValue(float v) {
    // NaN and infinity stop here, before they can reach the anchors or the handlers.
    if (!std::isfinite(v)) return;
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = math::clamp(v, lo, hi);
    // An unchanged value only redraws. A finger resting on the slider thus doesn't call the
    // handlers every frame, and a handler that sets the same value again doesn't loop.
    if (v == value_) {
        updateVisuals();
        return;
    }
    // Stored and drawn before the handlers run, so they see the new value. After the copies no
    // member is used, as a handler may destroy the slider.
    value_ = v;
    updateVisuals();
    const std::string where = sceneObject().name();
    const auto authored = onValueChanged;
    const auto code = listeners_;
    // Taken by value, so that floatArg can be filled in for this call alone.
    for (UiAction a : authored) {
        a.floatArg = v;
        ui::invoke(a, where);
    }
    for (const auto& [id, fn] : code)
        if (fn) fn(v);
}

int Slider::addListener(std::function<void(float)> fn) {
    listeners_.emplace_back(nextId_, std::move(fn));
    return nextId_++;
}

// With a range of 0 to 10 and a value of 2.5, the fill spans anchors 0 to 0.25 and the handle has
// both its anchors at 0.25. The vertical anchors are left alone.
void Slider::updateVisuals() {
    const float n = math::clamp01(normalizedValue());
    if (AnchoredRect* f = fillRect.get()) {
        f->anchorMin = Vec2(0.f, f->anchorMin.y);
        f->anchorMax = Vec2(n, f->anchorMax.y);
    }
    if (AnchoredRect* h = handleRect.get()) {
        h->anchorMin = Vec2(n, h->anchorMin.y);
        h->anchorMax = Vec2(n, h->anchorMax.y);
    }
}

void Slider::dragTo(const Vec2& screen) {
    if (!interactable) return;
    AnchoredRect* r = sceneObject().component<AnchoredRect>();
    if (!r) return;
    const UiRect s = r->screenRect();
    const float w = s.size().x;
    // A box from 100 to 300 pixels touched at 150 gives 0.25, or 2.5 in a range of 0 to 10. Past
    // either end it clamps, so a drag may leave the box.
    const float t = w > 0.f ? math::clamp01((screen.x - s.min.x) / w) : 0.f;
    setValue(minValue + (maxValue - minValue) * t);
}

// ---- queries --------------------------------------------------------------

namespace ui {

std::vector<Canvas*> screenCanvases() {
    std::vector<Canvas*> out;
    screenCanvases(out);
    return out;
}

void screenCanvases(std::vector<Canvas*>& out) {
    // Filling the caller's vector lets it keep its capacity from frame to frame.
    out.clear();
    if (!Runtime::exists()) return;
    canvasList(rt()).forEach([&](Canvas* c) {
        if (c->renderMode == CanvasMode::ScreenSpace && c->isLive()) out.push_back(c);
    });
    // Sorting order first, then scene order (the order they were enabled in is not it).
    Scene& active = rt().activeScene();
    // Canvases of other scenes all get the component count as their rank, which puts them behind
    // the active scene's in the list when sortingOrder is equal.
    const long outside = static_cast<long>(active.componentOrder().size());
    auto rank = [&](Canvas* c) {
        return c->sceneObject().scene() == &active ? static_cast<long>(active.orderOf(*c)) : outside;
    };
    // Stable insertion sort: few canvases, and no scratch buffer.
    auto before = [&](Canvas* a, Canvas* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return rank(a) < rank(b);
    };
    for (size_t i = 1; i < out.size(); ++i)
        for (size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
}

// Active scene first, then the order within the scene; sortingOrder plays no part here. The
// runtime is passed in, not taken from rt().
void worldCanvases(Runtime& r, std::vector<Canvas*>& out) {
    out.clear();
    canvasList(r).forEach([&](Canvas* c) {
        if (c->renderMode == CanvasMode::WorldSpace && c->isLive()) out.push_back(c);
    });
    Scene* active = &r.activeScene();
    auto key = [&](Canvas* c) {
        Scene* s = c->sceneObject().scene();
        return std::pair<int, uint32_t>(s == active ? 0 : 1, s ? s->orderOf(*c) : 0u);
    };
    std::sort(out.begin(), out.end(), [&](Canvas* a, Canvas* b) { return key(a) < key(b); });
}

std::vector<Graphic*> drawOrder(Canvas& c) {
    std::vector<Graphic*> out;
    drawOrder(c, out);
    return out;
}

// Walks depth first with an explicit stack, so a parent comes before its children and later
// siblings draw over earlier ones. The stack is kept per thread to reuse its memory, so nothing
// called inside the loop may enter drawOrder again.
void drawOrder(Canvas& c, std::vector<Graphic*>& out) {
    out.clear();
    thread_local std::vector<Transform*> stack;
    stack.clear();
    stack.push_back(&c.transform());
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        SceneObject& g = t->sceneObject();
        // An inactive object takes its whole subtree out, as its children are never pushed.
        if (!g.activeWithParents()) continue;
        for (auto& comp : g.components())
            if (auto* gr = dynamic_cast<Graphic*>(comp.get()))
                if (gr->enabled()) out.push_back(gr);
        const auto& kids = t->children();
        // Pushed in reverse because the stack pops the last one first: children A, B go in as B, A
        // and come out as A, B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
}

// Searches backwards through canvases and graphics, so what is drawn last is hit first. Only
// screen canvases are searched. A graphic that catches touches blocks what lies under it even when
// it belongs to no control.
Graphic* hitTest(const Vec2& screen) {
    auto canvases = screenCanvases();
    for (auto ci = canvases.rbegin(); ci != canvases.rend(); ++ci) {
        auto order = drawOrder(**ci);
        for (auto gi = order.rbegin(); gi != order.rend(); ++gi) {
            Graphic* g = *gi;
            if (!g->catchesTouches) continue;
            AnchoredRect* r = g->anchoredRect();
            if (r && r->screenRect().contains(screen)) return g;
        }
    }
    return nullptr;
}

bool isPointerOverUi(const Vec2& screen) { return hitTest(screen) != nullptr; }

// A finger that is not among this frame's touches counts as not over the UI.
bool isPointerOverUi(int fingerId) {
    if (!Runtime::exists()) return false;
    for (const Touch& t : rt().input().touches())
        if (t.fingerId == fingerId) return isPointerOverUi(t.position);
    return false;
}

// True means a text field or a button was found at the path, not that it reacted.
bool pressByPath(const std::string& path) {
    if (!Runtime::exists()) return false;
    SceneObject* go = rt().find(path);
    if (!go) return false;
    // A press on a text field gives it the focus, as a tap would.
    if (TextField* f = go->component<TextField>()) {
        f->focus();
        return true;
    }
    Button* b = go->component<Button>();
    if (!b) return false;
    b->click();  // a hidden or disabled button takes the press and does nothing
    return true;
}

namespace {
float& userScaleValue() {
    static float v = 1.f;
    return v;
}
}  // namespace

// Zero, negative, NaN and infinite scales fall back to 1; NaN fails the comparison with 0.
void setUserScale(float scale) { userScaleValue() = scale > 0.f && std::isfinite(scale) ? scale : 1.f; }
float userScale() { return userScaleValue(); }

void refreshLocalizedTexts() {
    if (!Runtime::exists()) return;
    // Covers the active and the persistent scene, and only texts that are live at this moment.
    for (Scene* s : {&rt().activeScene(), &rt().persistentScene()})
        for (Component* c : s->componentOrder())
            if (auto* l = dynamic_cast<LocalizedText*>(c))
                if (l->isLive()) l->refresh();
}

}  // namespace ui

// ---- touches --------------------------------------------------------------

namespace {
// Climbs from the graphic, so a label or icon inside a button counts as the button. The nearest
// control wins, and the climb ends at the first canvas so that a control outside it is never
// picked.
Component* controlFor(Graphic* g) {
    for (Transform* t = &g->transform(); t; t = t->parent()) {
        SceneObject& go = t->sceneObject();
        if (auto* b = go.component<Button>()) return b;
        if (auto* s = go.component<Slider>()) return s;
        if (auto* f = go.component<TextField>()) return f;
        if (go.component<Canvas>()) break;
    }
    return nullptr;
}
}  // namespace

// The order matters: dead presses go first, then touches act, then presses of vanished fingers are
// released, and typing is applied last.
void UiSystem::afterRoutines() {
    if (!Runtime::exists()) return;
    const Input& in = rt().input();
    // Drop presses whose control is gone.
    presses.erase(std::remove_if(presses.begin(), presses.end(), [](const Press& p) { return !p.control; }), presses.end());
    for (const Touch& t : in.touches()) {
        auto pit = std::find_if(presses.begin(), presses.end(), [&](const Press& p) { return p.finger == t.fingerId; });
        switch (t.phase) {
            case TouchPhase::Began: {
                // A finger that already holds a control can't start a second press.
                if (pit != presses.end()) break;
                Graphic* g = ui::hitTest(t.position);
                Component* c = g ? controlFor(g) : nullptr;
                // A tap outside every control ends the typing, keeping what was typed;
                // on a control (the field's own confirm button among them) it goes on.
                if (!c) {
                    if (TextField* f = ui::focusedTextField()) f->submit();
                    break;
                }
                // A field records no press, since it needs nothing from the finger's later moves
                // or its release.
                if (auto* f = dynamic_cast<TextField*>(c)) {
                    f->focus();
                    break;
                }
                if (auto* b = dynamic_cast<Button*>(c)) {
                    // A disabled control swallows the touch: no press is recorded, so lifting the
                    // finger does nothing either.
                    if (!b->interactable) break;
                    b->pressed = true;
                } else if (auto* s = dynamic_cast<Slider*>(c)) {
                    if (!s->interactable) break;
                    // The slider jumps to the finger on touch, before any movement.
                    s->dragTo(t.position);
                }
                // The Ref lets a later frame notice that the control was destroyed in the
                // meantime.
                presses.push_back(Press{t.fingerId, Ref<Component>(c)});
                break;
            }
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                if (pit == presses.end()) break;
                // The slider follows the finger that took hold of it wherever it goes; there is no
                // new hit test.
                if (auto* s = dynamic_cast<Slider*>(pit->control.get())) s->dragTo(t.position);
                break;
            case TouchPhase::Ended:
            case TouchPhase::Canceled: {
                if (pit == presses.end()) break;
                // Copied out because erasing invalidates `pit`. The press is gone before click
                // runs any handler.
                Ref<Component> c = pit->control;
                presses.erase(pit);
                if (auto* b = dynamic_cast<Button*>(c.get())) {
                    b->pressed = false;
                    // A click needs the finger lifted over the same button.
                    Graphic* g = t.phase == TouchPhase::Ended ? ui::hitTest(t.position) : nullptr;
                    // Comparing controls, not graphics, lets the finger lift over another part of
                    // the same button. A cancelled touch has no graphic and so never clicks.
                    if (g && controlFor(g) == b) b->click();
                }
                break;
            }
        }
    }
    // Fingers that vanished without an end (a scene load cleared the input).
    presses.erase(std::remove_if(presses.begin(), presses.end(),
                                 [&](const Press& p) {
                                     for (const Touch& t : in.touches())
                                         if (t.fingerId == p.finger) return false;
                                     // Released without a click, otherwise the button would go on
                                     // showing its pressed colour.
                                     if (auto* b = dynamic_cast<Button*>(p.control.get())) b->pressed = false;
                                     return true;
                                 }),
                  presses.end());
    // After the touches, so a field focused by this frame's tap already gets this frame's typing.
    ui::stepTextFields(rt());
}

// ---- registration ---------------------------------------------------------

namespace ui {

void registerModule() {
    // Repeated calls do nothing, so the installer below is added only once.
    static bool done = false;
    if (done) return;
    done = true;
    registerStruct<Sprite>("Sprite");
    registerStruct<UiAction>("UiAction");
    registerEnum<CanvasMode>("CanvasMode", {{"ScreenSpace", CanvasMode::ScreenSpace}, {"WorldSpace", CanvasMode::WorldSpace}});
    registerEnum<ImageType>("ImageType", {{"Simple", ImageType::Simple}, {"Filled", ImageType::Filled}});
    registerEnum<FillMethod>("FillMethod", {{"Horizontal", FillMethod::Horizontal},
                                            {"Vertical", FillMethod::Vertical},
                                            {"Radial360", FillMethod::Radial360}});
    registerEnum<TextAnchor>("TextAnchor", {{"UpperLeft", TextAnchor::UpperLeft},
                                            {"UpperCenter", TextAnchor::UpperCenter},
                                            {"UpperRight", TextAnchor::UpperRight},
                                            {"MiddleLeft", TextAnchor::MiddleLeft},
                                            {"MiddleCenter", TextAnchor::MiddleCenter},
                                            {"MiddleRight", TextAnchor::MiddleRight},
                                            {"LowerLeft", TextAnchor::LowerLeft},
                                            {"LowerCenter", TextAnchor::LowerCenter},
                                            {"LowerRight", TextAnchor::LowerRight}});
    auto& r = componentRegistry();
    r.add<Canvas>("Canvas");
    r.add<AnchoredRect>("AnchoredRect");
    r.add<Image>("Image");
    r.add<Text>("Text");
    r.add<LocalizedText>("LocalizedText");
    r.add<Button>("Button");
    r.add<Slider>("Slider");
    r.add<TextField>("TextField");
    // Gives a runtime a UiSystem of its own, so presses aren't shared between runtimes. Inside
    // this lambda `rt` is the parameter and hides the function of that name.
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup&) {
        rt.addSystem(std::make_shared<UiSystem>());
        rt.input().pressHandler = [](const std::string& path) { return pressByPath(path); };
    });
}

}  // namespace ui

}  // namespace eng
