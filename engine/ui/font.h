#pragma once
// Text with FreeType: DejaVu Sans (Latin and Cyrillic) rasterised on demand
// into the UI atlas, and laid out in a rectangle.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/math.h"
#include "engine/ui/ui.h"

namespace eng::ui {

// Code points of UTF-8 text; a broken sequence reads as U+FFFD.
std::vector<uint32_t> decodeUtf8(const std::string& s);

struct GlyphQuad {
    Vec2 min, max;  // pixels
    Vec4 uv;        // bottom-left u, v, top-right u, v
    bool outline = false;
};

// The font file in use (assets/fonts/DejaVuSans.ttf, else the system's copy);
// empty when none was found.
const std::string& fontPath();
bool fontAvailable();

struct TextStyle {
    float pixelSize = 32.f;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wrap = true;
    bool bold = false;
    float lineSpacing = 1.f;
    int outlinePx = 0;
};

// Lays the text out in `rect` (pixels, origin bottom left). Outline quads come
// first so the letters draw over them. Returns the number of lines.
int layoutText(const std::string& text, const UiRect& rect, const TextStyle& style, std::vector<GlyphQuad>& out);

// A Text as it is drawn at `pixelsPerUnit` screen pixels per UI unit, in a box
// of pixels; a text that fits its box only smaller is laid out smaller.
TextStyle styleOf(const Text& t, float pixelsPerUnit);
int layoutTextOf(const Text& t, const UiRect& box, float pixelsPerUnit, std::vector<GlyphQuad>& out);
// The same on the screen, where its rectangle is now (screen-space canvases).
int layoutTextOnScreen(const Text& t, std::vector<GlyphQuad>& out);

// The width of one line of text in pixels (no wrapping).
float measureLine(const std::string& text, const TextStyle& style);

}  // namespace eng::ui
