#pragma once
// A one-line text field: a tap gives it the focus (and on a phone the
// on-screen keyboard), typing from the input queue edits it at its end, and
// Return, its confirm button or a tap outside any control submits; Escape or
// Back gives the value back as it was. One field of a runtime has the focus.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"

namespace eng {

class TextField final : public Component {
public:
    bool interactable = true;
    Ref<Text> textGraphic;  // draws the value, on one line
    Ref<AnchoredRect> caret;  // a child of the text's object, shown at the value's end while editing
    int maxLength = 16;  // code points
    std::vector<UiAction> onSubmit;  // called with stringArg = the value

    template <class F>
    static void describe(F& f) {
        f.add("interactable", &TextField::interactable);
        f.add("textGraphic", &TextField::textGraphic);
        f.add("caret", &TextField::caret);
        f.add("maxLength", &TextField::maxLength);
        f.add("onSubmit", &TextField::onSubmit);
    }

    const std::string& value() const { return value_; }
    // Sets the value as typing would leave it: what can't be typed dropped,
    // cut to `maxLength` and to the width of the text's box.
    void setValue(std::string_view utf8);
    bool editing() const { return editing_; }
    // Takes the focus from any other field (which submits) and starts editing.
    void focus();
    // Ends editing and runs the handlers with the value; false when not editing.
    bool submit();
    // Ends editing with the value as it was when editing began.
    void cancel();
    // One step of typing: text goes on at the end (what does not fit is dropped).
    void apply(const TextEdit& e);
    int addSubmitListener(std::function<void(const std::string&)> fn);

    void onDisable() override { cancel(); }
    // The text and the caret as they stand now (the UI system calls it every frame).
    void updateVisuals();

private:
    bool fits(const std::string& candidate) const;
    void endEditing();
    std::string value_, before_;
    bool editing_ = false;
    double caretSince_ = 0.0;
    std::vector<std::pair<int, std::function<void(const std::string&)>>> listeners_;
    int nextId_ = 1;
};

namespace ui {
// The field with the focus in the current runtime, or null.
TextField* focusedTextField();
// Typed text without what a name or a label must not hold: control
// characters (C0, DEL, C1), line and paragraph separators, text-direction
// marks, embeddings, overrides and isolates, and broken UTF-8.
std::string typableText(std::string_view utf8);
size_t codePointCount(std::string_view utf8);
// Removes the last code point, all of its bytes (nothing when empty).
void eraseLastCodePoint(std::string& utf8);
// The first `n` code points.
std::string firstCodePoints(std::string_view utf8, size_t n);
// Every frame, after the touches: the frame's typing into the focused field.
void stepTextFields(Runtime& rt);
}  // namespace ui

}  // namespace eng
