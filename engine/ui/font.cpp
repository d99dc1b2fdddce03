/*
 * Turns UTF-8 text into placed glyph quads, drawing each glyph with FreeType into the UI atlas
 * when it is first needed. A Text becomes a TextStyle in pixels, layoutText breaks and aligns the
 * lines, and Fonts supplies advances and atlas tiles. Fonts is one shared object that loads its
 * faces on first use; its metric and glyph methods use a face without checking it, so ready() has
 * to succeed first. Its glyph cache is valid for one atlas glyph generation.
 */
#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include "engine/core/runtime.h"
#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "engine/ui/atlas.h"

namespace eng::ui {

// Malformed input becomes U+FFFD instead of an error. As a worked case, the bytes C3 A9 give 0x03
// << 6 | 0x29 = 0xE9.
std::vector<uint32_t> decodeUtf8(const std::string& s) {
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        int len = 0;
        uint32_t cp = 0;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        // A sequence cut off by the end of the text: one replacement stands for all the bytes
        // left.
        if (i + static_cast<size_t>(len) > n) { out.push_back(0xFFFD); break; }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = p[i + static_cast<size_t>(k)];
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms and surrogates are not text.
        static const uint32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // A bad continuation byte skips only the lead byte, so the byte that broke the
            // sequence is decoded on its own. A complete but forbidden sequence, such as the
            // overlong C0 80, is skipped whole.
            i += ok ? static_cast<size_t>(len) : 1;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

namespace {

// The first folder that has the file wins, with the environment variable ahead of the assets and
// system folders. The error_code overload keeps an unreadable folder from throwing. Empty means
// not found.
std::string findFont(bool bold) {
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<std::filesystem::path> places;
    if (const char* env = std::getenv("BRASK_FONT_DIR")) places.emplace_back(env);
    places.push_back(assets::root() / "fonts");
    places.emplace_back("/usr/share/fonts/truetype/dejavu");
    places.emplace_back("/usr/share/fonts/TTF");
    places.emplace_back("/usr/share/fonts/dejavu");
    for (const auto& dir : places) {
        std::error_code ec;
        const auto p = dir / file;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    return {};
}

struct Glyph {
    atlas::Rect rect;
    int left = 0, top = 0;  // bitmap offset from the pen, pixels (top is up)
    float advance = 0.f;
    bool hasBitmap = false;
};

struct Fonts {
    FT_Library lib = nullptr;
    FT_Face face[2] = {nullptr, nullptr};  // regular, bold
    FT_Stroker stroker = nullptr;
    std::string path;
    bool tried = false;
    std::map<std::tuple<uint32_t, int, int, int>, Glyph> glyphs;
    uint64_t generation = 0;

    bool ready() {
        // Loading is tried once. A failure is remembered too, so the error is logged once and not
        // for every text drawn.
        if (tried) return face[0] != nullptr;
        tried = true;
        path = findFont(false);
        if (path.empty()) {
            log::error("text: no DejaVuSans.ttf (install fonts-dejavu-core or put it in assets/fonts/)");
            return false;
        }
        if (FT_Init_FreeType(&lib) != 0) {
            log::error("text: FreeType does not start");
            return false;
        }
        if (FT_New_Face(lib, path.c_str(), 0, &face[0]) != 0) {
            log::error("text: can't read the font " + path);
            face[0] = nullptr;
            return false;
        }
        const std::string boldPath = findFont(true);
        // The bold face is optional: pick() falls back to the regular one when it is null.
        if (boldPath.empty() || FT_New_Face(lib, boldPath.c_str(), 0, &face[1]) != 0) face[1] = nullptr;
        FT_Stroker_New(lib, &stroker);
        return true;
    }

    FT_Face pick(bool bold) { return bold && face[1] ? face[1] : face[0]; }

    // By value: a full atlas clears the cache, which would leave references dangling.
    Glyph glyph(uint32_t cp, int px, bool bold, int outline) {
        if (generation != atlas::glyphGeneration()) {
            glyphs.clear();
            generation = atlas::glyphGeneration();
        }
        const auto key = std::make_tuple(cp, px, bold ? 1 : 0, outline);
        auto it = glyphs.find(key);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        FT_Face f = pick(bold);
        // A face holds one size at a time and is shared by all sizes, so the size is set before
        // each load.
        FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px));
        FT_UInt index = FT_Get_Char_Index(f, cp);
        // A character the font lacks is shown as U+FFFD; if that is lacking too, index 0 draws the
        // font's own missing-glyph mark.
        if (index == 0) index = FT_Get_Char_Index(f, 0xFFFD);
        if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0) {
            // FreeType advances are in 1/64 pixel: 640 means 10 pixels.
            g.advance = static_cast<float>(f->glyph->advance.x) / 64.f;
            FT_Glyph gl = nullptr;
            if (FT_Get_Glyph(f->glyph, &gl) == 0) {
                if (outline > 0 && stroker && gl->format == FT_GLYPH_FORMAT_OUTLINE) {
                    // The radius is in 1/64 pixel as well. The outside border gives a filled,
                    // fatter silhouette of the glyph, which layoutText puts behind the normal one.
                    FT_Stroker_Set(stroker, outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
                    FT_Glyph_StrokeBorder(&gl, stroker, 0, 1);
                }
                // The last argument frees the outline glyph once the bitmap replaces it, so the
                // single FT_Done_Glyph below serves both outcomes.
                if (FT_Glyph_To_Bitmap(&gl, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                    auto* bg = reinterpret_cast<FT_BitmapGlyph>(gl);
                    const FT_Bitmap& bm = bg->bitmap;
                    if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                        atlas::Rect r;
                        bool ok = atlas::allocate(static_cast<int>(bm.width), static_cast<int>(bm.rows), r);
                        if (!ok) {
                            // Full: start the glyph area over (cached tiles go stale together).
                            atlas::resetGlyphs();
                            glyphs.clear();
                            // Taking the new generation now keeps the next call from throwing away
                            // the tile about to be added.
                            generation = atlas::glyphGeneration();
                            ok = atlas::allocate(static_cast<int>(bm.width), static_cast<int>(bm.rows), r);
                        }
                        if (ok) {
                            atlas::write(r, bm.buffer, bm.pitch);
                            g.rect = r;
                            g.left = bg->left;
                            g.top = bg->top;
                            g.hasBitmap = true;
                        }
                    }
                }
                FT_Done_Glyph(gl);
            }
        }
        // Glyphs without a bitmap, such as spaces, and ones that failed to load are cached too, so
        // they are not tried again on each use.
        return glyphs.emplace(key, g).first->second;
    }

    float lineHeight(int px, bool bold) {
        FT_Face f = pick(bold);
        FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px));
        return static_cast<float>(f->size->metrics.height) / 64.f;
    }
    float ascender(int px, bool bold) {
        FT_Face f = pick(bold);
        FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px));
        return static_cast<float>(f->size->metrics.ascender) / 64.f;
    }
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

struct Line {
    std::vector<uint32_t> cps;
    float width = 0.f;
};

}  // namespace

const std::string& fontPath() {
    fonts().ready();
    return fonts().path;
}

bool fontAvailable() { return fonts().ready(); }

float measureLine(const std::string& text, const TextStyle& st) {
    if (!fontAvailable()) return 0.f;
    const int px = std::max(1, static_cast<int>(std::lround(st.pixelSize)));
    float w = 0.f;
    for (uint32_t cp : decodeUtf8(text)) w += fonts().glyph(cp, px, st.bold, 0).advance;
    return w;
}

// Appends quads to `out` and returns the number of lines: 0 without a font, 1 for an empty text.
int layoutText(const std::string& text, const UiRect& rect, const TextStyle& st, std::vector<GlyphQuad>& out) {
    if (!fontAvailable()) return 0;
    Fonts& F = fonts();
    const int px = std::max(1, static_cast<int>(std::lround(st.pixelSize)));
    auto adv = [&](uint32_t cp) { return F.glyph(cp, px, st.bold, 0).advance; };
    const float maxW = rect.size().x;

    // Break into lines: hard breaks, then words that no longer fit.
    std::vector<Line> lines(1);
    const auto cps = decodeUtf8(text);
    size_t i = 0;
    while (i < cps.size()) {
        if (cps[i] == '\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        // One word with its trailing spaces.
        size_t j = i;
        float ww = 0.f;
        while (j < cps.size() && cps[j] != ' ' && cps[j] != '\n') ww += adv(cps[j++]);
        float sw = 0.f;
        size_t k = j;
        while (k < cps.size() && cps[k] == ' ') sw += adv(cps[k++]);
        Line& cur = lines.back();
        if (st.wrap && !cur.cps.empty() && cur.width + ww > maxW) {
            // Trailing spaces of the previous word don't count on its line.
            while (!cur.cps.empty() && cur.cps.back() == ' ') {
                cur.width -= adv(' ');
                cur.cps.pop_back();
            }
            lines.emplace_back();
        }
        // Fetched again because emplace_back may have moved the lines, leaving `cur` dangling.
        Line& l = lines.back();
        l.cps.insert(l.cps.end(), cps.begin() + static_cast<long>(i), cps.begin() + static_cast<long>(k));
        l.width += ww + sw;
        i = k;
    }
    // Trailing spaces would shift centred and right-aligned lines to the left.
    for (Line& l : lines)
        while (!l.cps.empty() && l.cps.back() == ' ') {
            l.width -= adv(' ');
            l.cps.pop_back();
        }

    const float lh = F.lineHeight(px, st.bold) * st.lineSpacing;
    const float asc = F.ascender(px, st.bold);
    const float blockH = lh * static_cast<float>(lines.size());
    const int a = static_cast<int>(st.alignment);
    // Relies on the enum running row by row: 5 gives column 2 and row 1, the middle right.
    const int col = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
    float top;
    if (row == 0) top = rect.max.y;
    else if (row == 1) top = rect.center().y + blockH * 0.5f;
    else top = rect.min.y + blockH;

    std::vector<GlyphQuad> fill;
    // All outlines go out before all fills, so an outline can't cover the face of a nebouring
    // glyph. Without an outline the first pass is skipped.
    for (int pass = st.outlinePx > 0 ? 0 : 1; pass < 2; ++pass) {
        float baseline = top - asc;
        for (const Line& l : lines) {
            float x;
            if (col == 0) x = rect.min.x;
            else if (col == 1) x = rect.center().x - l.width * 0.5f;
            else x = rect.max.x - l.width;
            // Whole pixels keep the glyphs sharp.
            x = std::round(x);
            const float by = std::round(baseline);
            for (uint32_t cp : l.cps) {
                // The pen moves by the plain glyph's advance in both passes, which keeps outline
                // and fill aligned.
                const Glyph base = F.glyph(cp, px, st.bold, 0);
                const Glyph g = pass == 0 ? F.glyph(cp, px, st.bold, st.outlinePx) : base;
                if (g.hasBitmap) {
                    GlyphQuad q;
                    // g.top is the bitmap's upper edge above the baseline: with top 8 and height
                    // 11 the quad starts 3 pixels below it.
                    q.min = Vec2(x + static_cast<float>(g.left), by + static_cast<float>(g.top - g.rect.h));
                    q.max = q.min + Vec2(static_cast<float>(g.rect.w), static_cast<float>(g.rect.h));
                    q.uv = atlas::uvOf(g.rect);
                    q.outline = pass == 0;
                    (pass == 0 ? out : fill).push_back(q);
                }
                x += base.advance;
            }
            baseline -= lh;
        }
    }
    out.insert(out.end(), fill.begin(), fill.end());
    return static_cast<int>(lines.size());
}

TextStyle styleOf(const Text& t, float pixelsPerUnit) {
    TextStyle st;
    st.pixelSize = std::max(1.f, std::round(t.fontSize * pixelsPerUnit));
    st.alignment = t.alignment;
    st.wrap = t.wrap;
    st.bold = t.bold;
    st.lineSpacing = t.lineSpacing;
    // A positive width gives at least one pixel, so thin outlines survive small scales.
    st.outlinePx = t.outlineWidth > 0.f ? std::max(1, static_cast<int>(std::lround(t.outlineWidth * pixelsPerUnit))) : 0;
    return st;
}

int layoutTextOf(const Text& t, const UiRect& box, float pixelsPerUnit, std::vector<GlyphQuad>& out) {
    // `out` may already hold other quads; fitting checks and replaces only those from here on.
    const size_t first = out.size();
    TextStyle st = styleOf(t, pixelsPerUnit);
    int lines = layoutText(t.text, box, st, out);
    if (!t.fitToBox || t.text.empty()) return lines;
    // Accents and descenders may reach a little past the line box.
    auto fits = [&]() {
        const float slack = 0.1f * st.pixelSize;
        for (size_t i = first; i < out.size(); ++i) {
            const GlyphQuad& q = out[i];
            if (q.min.x < box.min.x - slack || q.max.x > box.max.x + slack || q.min.y < box.min.y - slack ||
                q.max.y > box.max.y + slack)
                return false;
        }
        return true;
    };
    const float full = st.pixelSize;
    // Tries 0.9 down to 0.5 of the full size, so 40 pixels become 36, 32, 28, 24 and 20; the limit
    // 0.49 allows for rounding in k. If half size still doesn't fit, it is kept.
    for (float k = 0.9f; !fits() && k >= 0.49f; k -= 0.1f) {
        out.resize(first);
        // Starting from a fresh style keeps the outline's shrink factors from multiplying up over
        // the rounds.
        st = styleOf(t, pixelsPerUnit);
        st.pixelSize = std::max(1.f, std::round(full * k));
        if (st.outlinePx > 0) st.outlinePx = std::max(1, static_cast<int>(std::lround(st.outlinePx * k)));
        lines = layoutText(t.text, box, st, out);
    }
    return lines;
}

int layoutTextOnScreen(const Text& t, std::vector<GlyphQuad>& out) {
    const AnchoredRect* r = t.anchoredRect();
    if (!r) return 0;
    const Canvas* c = r->canvas();
    Vec2 screen(1280.f, 720.f);
    if (Runtime::exists()) screen = glm::max(rt().input().screenSize, Vec2(1.f));
    const Vec2 s = r->lossyScale();
    // The canvas factor times the smaller axis scale, as emitCanvas and emitText combine them for
    // screen canvases.
    const float k = (c ? c->scaleFactor(screen) : 1.f) * std::min(s.x, s.y);
    return layoutTextOf(t, r->screenRect(), k, out);
}

}  // namespace eng::ui
