#include "engine/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/font.h"

namespace eng {

namespace {

struct FieldFocus {
    Ref<TextField> field;
};

Runtime& runtimeOf(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}

bool typable(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;  // C0, DEL, C1
    if (cp == 0x2028 || cp == 0x2029) return false;  // line and paragraph separators
    if (cp == 0x061C || cp == 0x200E || cp == 0x200F) return false;  // direction marks
    if (cp >= 0x202A && cp <= 0x202E) return false;  // embeddings and overrides
    if (cp >= 0x2066 && cp <= 0x2069) return false;  // isolates
    if (cp == 0xFFFD || cp == 0xFFFE || cp == 0xFFFF) return false;  // broken bytes, non-characters
    return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// How far the caret sits from the text box's anchor, in the box's own units.
constexpr float kCaretGap = 3.f;
// Room kept at the box's end: the screen's rounding may draw a text a little wider.
constexpr float kWidthSlack = 0.95f;

}  // namespace

namespace ui {

TextField* focusedTextField() {
    if (!Runtime::exists()) return nullptr;
    return rt().state<FieldFocus>().field.get();
}

std::string typableText(std::string_view utf8) {
    std::string out;
    for (uint32_t cp : decodeUtf8(std::string(utf8)))
        if (typable(cp)) appendUtf8(out, cp);
    return out;
}

size_t codePointCount(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

void eraseLastCodePoint(std::string& utf8) {
    while (!utf8.empty()) {
        const unsigned char c = static_cast<unsigned char>(utf8.back());
        utf8.pop_back();
        if ((c & 0xC0) != 0x80) return;  // the lead byte (or a plain one) ends it
    }
}

std::string firstCodePoints(std::string_view utf8, size_t n) {
    size_t i = 0, seen = 0;
    for (; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == n) break;
    return std::string(utf8.substr(0, i));
}

void stepTextFields(Runtime& r) {
    Input& in = r.input();
    TextField* f = r.state<FieldFocus>().field.get();
    if (!f || !f->editing() || !f->isLive()) {
        // The field went (or was switched off) without ending its editing.
        if (f && f->editing()) f->cancel();
        r.state<FieldFocus>().field.reset();
        in.setTextInput(false);
        return;
    }
    Ref<TextField> keep(f);
    for (const TextEdit& e : in.textEditsThisFrame()) {
        if (!keep || !keep->editing()) break;  // submitted or cancelled; what follows is not its
        keep->apply(e);
    }
    if (TextField* still = keep.get()) still->updateVisuals();
}

}  // namespace ui

bool TextField::fits(const std::string& candidate) const {
    if (ui::codePointCount(candidate) > static_cast<size_t>(std::max(maxLength, 0))) return false;
    const Text* t = textGraphic.get();
    const AnchoredRect* box = t ? t->anchoredRect() : nullptr;
    if (!box || !ui::fontAvailable()) return true;
    // At one pixel a unit: the box's own units, whatever the screen's scale.
    ui::TextStyle st = ui::styleOf(*t, 1.f);
    return ui::measureLine(candidate, st) + kCaretGap <= box->rectSize().x * kWidthSlack;
}

void TextField::setValue(std::string_view utf8) {
    std::string clean;
    for (uint32_t cp : ui::decodeUtf8(ui::typableText(utf8))) {
        std::string next = clean;
        appendUtf8(next, cp);
        if (!fits(next)) break;
        clean = std::move(next);
    }
    value_ = std::move(clean);
    updateVisuals();
}

void TextField::focus() {
    if (editing_ || !interactable || !isLive()) return;
    Runtime& r = runtimeOf(*this);
    FieldFocus& focus = r.state<FieldFocus>();
    if (TextField* other = focus.field.get(); other && other != this) other->submit();
    focus.field.reset(this);
    editing_ = true;
    before_ = value_;
    caretSince_ = r.time().unscaledTime;
    r.input().setTextInput(true);
    updateVisuals();
}

void TextField::endEditing() {
    editing_ = false;
    Runtime& r = runtimeOf(*this);
    FieldFocus& focus = r.state<FieldFocus>();
    if (focus.field.get() == this) {
        focus.field.reset();
        r.input().setTextInput(false);
    }
    updateVisuals();
}

bool TextField::submit() {
    if (!editing_) return false;
    endEditing();
    const std::string v = value_;
    const std::string where = sceneObject().name();
    // Copies: a handler may change the lists or destroy the field.
    const auto authored = onSubmit;
    const auto code = listeners_;
    for (UiAction a : authored) {
        a.stringArg = v;
        ui::invoke(a, where);
    }
    for (const auto& [id, fn] : code)
        if (fn) fn(v);
    return true;
}

void TextField::cancel() {
    if (!editing_) return;
    value_ = before_;
    endEditing();
}

void TextField::apply(const TextEdit& e) {
    if (!editing_) return;
    switch (e.kind) {
        case TextEdit::Kind::Insert:
            for (uint32_t cp : ui::decodeUtf8(ui::typableText(e.text))) {
                std::string next = value_;
                appendUtf8(next, cp);
                if (!fits(next)) break;  // full: the rest of what was typed goes nowhere
                value_ = std::move(next);
            }
            break;
        case TextEdit::Kind::Erase: ui::eraseLastCodePoint(value_); break;
        case TextEdit::Kind::Submit: submit(); return;
        case TextEdit::Kind::Cancel: cancel(); return;
    }
    // The caret stays lit while typing.
    caretSince_ = runtimeOf(*this).time().unscaledTime;
}

int TextField::addSubmitListener(std::function<void(const std::string&)> fn) {
    listeners_.emplace_back(nextId_, std::move(fn));
    return nextId_++;
}

void TextField::updateVisuals() {
    Text* t = textGraphic.get();
    if (t) t->text = value_;
    AnchoredRect* c = caret.get();
    if (!c) return;
    const double lit = Runtime::exists() ? runtimeOf(*this).time().unscaledTime - caretSince_ : 0.0;
    // On for 0.6 s, off for 0.4.
    const bool shown = editing_ && std::fmod(std::max(lit, 0.0), 1.0) < 0.6;
    c->sceneObject().setActive(shown);
    if (!shown || !t || !t->anchoredRect()) return;
    // Where the drawn text ends, at the scale it is drawn at.
    const AnchoredRect* box = t->anchoredRect();
    const Canvas* canvas = box->canvas();
    const Vec2 screen = glm::max(runtimeOf(*this).input().screenSize, Vec2(1.f));
    const Vec2 ls = box->lossyScale();
    // Glyphs are laid out at this many pixels a unit of the text's box, which
    // is also the unit the caret (its child) is placed in.
    const float ppu = std::max((canvas ? canvas->scaleFactor(screen) : 1.f) * std::min(ls.x, ls.y), 1e-6f);
    const float width = ui::fontAvailable() ? ui::measureLine(value_, ui::styleOf(*t, ppu)) / ppu : 0.f;
    const int col = static_cast<int>(t->alignment) % 3;  // 0 left, 1 centre, 2 right
    const float anchor = col * 0.5f;
    c->anchorMin = Vec2(anchor, 0.5f);
    c->anchorMax = Vec2(anchor, 0.5f);
    const float along = col == 0 ? width : col == 1 ? width * 0.5f : 0.f;
    c->anchorOffset = Vec2(along + kCaretGap, 0.f);
}

}  // namespace eng
