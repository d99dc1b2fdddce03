#pragma once
// Retained UI as scene objects: a canvas scales a reference resolution to the
// screen; rectangles anchor inside their parent; images, texts, buttons and
// sliders sit on them. Menus are shown and hidden by activating objects, and
// later siblings draw on top. Layout, hit testing and clicks run headless too.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/core/system.h"
#include "engine/math/math.h"
#include "engine/ui/sprite.h"

namespace eng {

struct UiRect {
    Vec2 min{0.f}, max{0.f};
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    bool contains(const Vec2& p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

enum class CanvasMode { ScreenSpace, WorldSpace };

class Canvas final : public Component {
public:
    CanvasMode renderMode = CanvasMode::ScreenSpace;
    Vec2 referenceResolution{1920.f, 1080.f};
    float matchWidthOrHeight = 0.5f;  // 0 follows the width, 1 the height
    int sortingOrder = 0;             // screen canvases: higher draws later
    bool faceCamera = true;           // world canvases turn to the main camera
    // The smallest canvas, in UI units, its layout needs: the player's UI scale
    // stops growing where the canvas would get smaller (0 on an axis: no limit).
    Vec2 minUnits{0.f, 0.f};
    template <class F>
    static void describe(F& f) {
        f.add("renderMode", &Canvas::renderMode);
        f.add("minUnits", &Canvas::minUnits);
        f.add("referenceResolution", &Canvas::referenceResolution);
        f.add("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
        f.add("sortingOrder", &Canvas::sortingOrder);
        f.add("faceCamera", &Canvas::faceCamera);
    }
    // Screen pixels per UI unit for a screen of this size, times the player's
    // UI scale (1 for world canvases).
    float scaleFactor(Vec2 screen) const;
    // The canvas in UI units.
    Vec2 size(Vec2 screen) const;
    void onEnable() override;
    void onDisable() override;
};

// Anchors, pivot and size in the parent rectangle, in UI units.
class AnchoredRect final : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchorOffset{0.f, 0.f};
    Vec2 extraSize{100.f, 100.f};
    // A panel larger than its parent (less `fitMargin` on every side) shrinks
    // about its pivot, contents and texts with it, until it fits.
    bool fitInParent = false;
    float fitMargin = 0.f;
    template <class F>
    static void describe(F& f) {
        f.add("anchorMin", &AnchoredRect::anchorMin);
        f.add("anchorMax", &AnchoredRect::anchorMax);
        f.add("pivot", &AnchoredRect::pivot);
        f.add("anchorOffset", &AnchoredRect::anchorOffset);
        f.add("extraSize", &AnchoredRect::extraSize);
        f.add("fitInParent", &AnchoredRect::fitInParent);
        f.add("fitMargin", &AnchoredRect::fitMargin);
    }
    void setAnchorOffset(const Vec2& p) { anchorOffset = p; }

    // The canvas this rectangle is drawn on (the nearest one above it).
    Canvas* canvas() const;
    // Where the rectangle is, in the canvas's units from its lower left
    // corner (local scale of every level applied about its pivot).
    UiRect canvasRect() const;
    // In screen pixels (screen-space canvases).
    UiRect screenRect() const;
    // Its own size and its rect around the pivot, before scale.
    Vec2 rectSize() const;
    // The scale of every level down to this one (local scales and fitting).
    Vec2 lossyScale() const;
};

// Base of everything drawn on a canvas.
class Graphic : public Component {
public:
    Color color{1.f, 1.f, 1.f, 1.f};
    bool catchesTouches = true;  // blocks touches from the world behind it
    template <class F>
    static void describe(F& f) {
        f.add("color", &Graphic::color);
        f.add("catchesTouches", &Graphic::catchesTouches);
    }
    AnchoredRect* anchoredRect() const;
    // Colour drawn: own colour times the tint of a button on the same object.
    Color drawColor() const;
};

enum class ImageType { Simple, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image final : public Graphic {
public:
    Sprite sprite{"square", ""};
    ImageType imageType = ImageType::Simple;  // authored as "imageType"
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;   // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 bottom, 1 right, 2 top, 3 left
    float fillAmount = 1.f;
    bool fillClockwise = true;
    template <class F>
    static void describe(F& f) {
        Graphic::describe(f);
        f.add("sprite", &Image::sprite);
        f.add("imageType", &Image::imageType);
        f.add("fillMethod", &Image::fillMethod);
        f.add("fillOrigin", &Image::fillOrigin);
        f.add("fillAmount", &Image::fillAmount);
        f.add("fillClockwise", &Image::fillClockwise);
    }
    void setFillAmount(float v) { fillAmount = math::clamp01(v); }
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text final : public Graphic {
public:
    std::string text;  // UTF-8
    float fontSize = 32.f;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wrap = true;
    float lineSpacing = 1.f;
    bool bold = false;
    // Drawn smaller (down to half its size) when it would leave its box.
    bool fitToBox = false;
    Color outlineColor{0.f, 0.f, 0.f, 0.8f};
    float outlineWidth = 0.f;  // UI units; 0 draws none
    Text() { catchesTouches = false; }
    template <class F>
    static void describe(F& f) {
        Graphic::describe(f);
        f.add("text", &Text::text);
        f.add("fontSize", &Text::fontSize);
        f.add("alignment", &Text::alignment);
        f.add("wrap", &Text::wrap);
        f.add("lineSpacing", &Text::lineSpacing);
        f.add("bold", &Text::bold);
        f.add("fitToBox", &Text::fitToBox);
        f.add("outlineColor", &Text::outlineColor);
        f.add("outlineWidth", &Text::outlineWidth);
    }
    void setText(std::string t) { text = std::move(t); }
};

// A text whose words come from the phrase tables; refreshed on a language change.
class LocalizedText final : public Component {
public:
    std::string phrase;
    template <class F>
    static void describe(F& f) { f.add("phrase", &LocalizedText::phrase); }
    void onEnable() override { refresh(); }
    void refresh();
};

// A click handler bound in a scene file: a registered method of a component
// on `target`, with an optional argument.
struct UiAction {
    Ref<SceneObject> target;
    std::string call;  // "GameMenuHolder.FireButton"
    int intArg = 0;
    float floatArg = 0.f;
    std::string stringArg;
    template <class F>
    static void describe(F& f) {
        f.add("target", &UiAction::target);
        f.add("call", &UiAction::call);
        f.add("intArg", &UiAction::intArg);
        f.add("floatArg", &UiAction::floatArg);
        f.add("stringArg", &UiAction::stringArg);
    }
};

namespace ui {
using ActionFn = std::function<void(SceneObject& target, const UiAction& a)>;
void registerActionFn(const std::string& call, ActionFn fn);
bool hasAction(const std::string& call);
// Runs one binding; false (with a log line naming `where`) when it can't.
bool invoke(const UiAction& a, const std::string& where);

// Binds "Type.method" to a component method taking nothing, an int, a float or a string.
template <class T>
void registerAction(const std::string& call, void (T::*m)()) {
    registerActionFn(call, [m](SceneObject& g, const UiAction&) {
        if (T* c = g.component<T>()) (c->*m)();
    });
}
template <class T>
void registerAction(const std::string& call, void (T::*m)(int)) {
    registerActionFn(call, [m](SceneObject& g, const UiAction& a) {
        if (T* c = g.component<T>()) (c->*m)(a.intArg);
    });
}
template <class T>
void registerAction(const std::string& call, void (T::*m)(float)) {
    registerActionFn(call, [m](SceneObject& g, const UiAction& a) {
        if (T* c = g.component<T>()) (c->*m)(a.floatArg);
    });
}
template <class T>
void registerAction(const std::string& call, void (T::*m)(const std::string&)) {
    registerActionFn(call, [m](SceneObject& g, const UiAction& a) {
        if (T* c = g.component<T>()) (c->*m)(a.stringArg);
    });
}
}  // namespace ui

class Button final : public Component {
public:
    bool interactable = true;
    Color normalColor{1.f, 1.f, 1.f, 1.f};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    std::vector<UiAction> onClick;
    template <class F>
    static void describe(F& f) {
        f.add("interactable", &Button::interactable);
        f.add("normalColor", &Button::normalColor);
        f.add("pressedColor", &Button::pressedColor);
        f.add("disabledColor", &Button::disabledColor);
        f.add("onClick", &Button::onClick);
    }
    // Handlers from code run after the authored ones, in the order added.
    int addListener(std::function<void()> fn);
    void removeListener(int id);
    void removeAllListeners() { listeners_.clear(); }
    // A click as a finger would give it: nothing unless active and interactable.
    bool click();
    Color tint() const;
    bool pressed = false;  // a finger is down on it

private:
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextId_ = 1;
};

class Slider final : public Component {
public:
    bool interactable = true;
    float minValue = 0.f, maxValue = 1.f;
    Ref<AnchoredRect> fillRect;
    Ref<AnchoredRect> handleRect;
    std::vector<UiAction> onValueChanged;  // called with floatArg = the new value
    template <class F>
    static void describe(F& f) {
        f.add("interactable", &Slider::interactable);
        f.add("minValue", &Slider::minValue);
        f.add("maxValue", &Slider::maxValue);
        f.add("value", &Slider::value_);
        f.add("fillRect", &Slider::fillRect);
        f.add("handleRect", &Slider::handleRect);
        f.add("onValueChanged", &Slider::onValueChanged);
    }
    float value() const { return value_; }
    // Clamps, moves the fill and handle, and runs the handlers when it changed,
    // from code as from a finger.
    void setValue(float v);
    float normalizedValue() const;
    int addListener(std::function<void(float)> fn);
    void removeAllListeners() { listeners_.clear(); }
    void beforeFirstFrame() override { updateVisuals(); }
    // A finger at a screen point over the slider.
    void dragTo(const Vec2& screen);
    void updateVisuals();

private:
    float value_ = 0.f;
    std::vector<std::pair<int, std::function<void(float)>>> listeners_;
    int nextId_ = 1;
};

namespace ui {
// Is a screen point over a control (a graphic that catches touches, on an active
// screen-space canvas)? The finger form looks the touch up by finger id.
bool isPointerOverUi(const Vec2& screen);
bool isPointerOverUi(int fingerId);
// The topmost graphic that catches touches under a point, or null.
Graphic* hitTest(const Vec2& screen);
// Graphics of a canvas in draw order (later ones on top).
std::vector<Graphic*> drawOrder(Canvas& c);
void drawOrder(Canvas& c, std::vector<Graphic*>& out);  // into `out`, reusing its room
// Screen-space canvases of the current runtime, in draw order.
std::vector<Canvas*> screenCanvases();
void screenCanvases(std::vector<Canvas*>& out);
// World-space canvases of `rt`, active and enabled: the active scene's first, each in scene order.
void worldCanvases(Runtime& rt, std::vector<Canvas*>& out);
// Clicks a button by scene path: what Input::pressHandler calls.
bool pressByPath(const std::string& path);
// Re-reads every LocalizedText (after a language change).
void refreshLocalizedTexts();
// The player's UI scale for every screen-space canvas (1 by default; the
// caller keeps it within the range the settings allow).
void setUserScale(float scale);
float userScale();
}  // namespace ui

// Touches to buttons and sliders, once a frame after routines, headless too.
class UiSystem final : public System {
public:
    const char* systemName() const override { return "ui"; }
    int order() const override { return 10; }
    void afterRoutines() override;
    struct Press {
        int finger;
        Ref<Component> control;  // Button or Slider
    };
    std::vector<Press> presses;
};

namespace ui {
void registerModule();
}

}  // namespace eng
