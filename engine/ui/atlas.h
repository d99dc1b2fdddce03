#pragma once
// The one UI atlas: built-in sprite shapes and font glyphs, white with alpha.
#include <cstdint>

#include "engine/math/math.h"
#include "engine/ui/draw.h"

namespace eng::ui::atlas {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;  // pixels; y from the top row
};

AtlasImage& image();
// Room for a w x h tile (with a border); false when the atlas is full.
bool allocate(int w, int h, Rect& out);
// Writes an alpha mask (rows top down) into a tile as white with that alpha.
void write(const Rect& r, const uint8_t* alpha, int pitch);
// Bottom-left and top-right texture coordinates of a tile.
Vec4 uvOf(const Rect& r);
// Empties the glyph part when full; shapes stay. Moves the version on.
void resetGlyphs();
// Moves the version on; bumped by every write.
void touch();
// Changes when resetGlyphs dropped the glyphs, so caches of tiles know.
uint64_t glyphGeneration();

}  // namespace eng::ui::atlas
