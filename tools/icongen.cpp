// brask-icongen: draws the game's window and desktop icon.
//
//   brask-icongen --out assets/icons
//
// Writes brask-64.png and brask-128.png: a round badge, sky over a wheat
// field, with a field gun's barrel raised across it. Drawn from shapes at 4x4
// samples a pixel, so the same picture comes out on every machine.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/render/image_io.h"

namespace {

struct Rgba {
    float r, g, b, a;
};

// Distance from p to the segment a-b.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The colour at a point of the unit square (y down), transparent outside the badge.
Rgba sample(float x, float y) {
    const float cx = x - 0.5f, cy = y - 0.5f;
    const float r = std::hypot(cx, cy);
    if (r > 0.48f) return {0, 0, 0, 0};
    if (r > 0.44f) return {0.16f, 0.18f, 0.14f, 1};  // rim
    Rgba c = y < 0.58f ? Rgba{0.f, 0.34f, 0.72f, 1} : Rgba{1.f, 0.84f, 0.f, 1};
    // Barrel, carriage and wheel in dark olive.
    const Rgba gun{0.2f, 0.24f, 0.15f, 1};
    if (segmentDistance(x, y, 0.36f, 0.62f, 0.78f, 0.28f) < 0.045f) return gun;
    if (segmentDistance(x, y, 0.40f, 0.64f, 0.20f, 0.80f) < 0.035f) return gun;
    const float wheel = std::hypot(x - 0.42f, y - 0.68f);
    if (wheel < 0.13f && wheel > 0.08f) return gun;
    if (wheel < 0.035f) return gun;
    return c;
}

eng::Bitmap draw(int size) {
    eng::Bitmap img;
    img.width = img.height = size;
    img.rgba.resize(static_cast<size_t>(size) * size * 4);
    constexpr int kSub = 4;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const Rgba c = sample((px + (sx + 0.5f) / kSub) / size, (py + (sy + 0.5f) / kSub) / size);
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            uint8_t* out = &img.rgba[(static_cast<size_t>(py) * size + px) * 4];
            const float n = kSub * kSub;
            // Colours un-premultiplied, so the rim's edge does not darken.
            out[0] = static_cast<uint8_t>(std::lround(a > 0 ? 255.f * r / a : 0.f));
            out[1] = static_cast<uint8_t>(std::lround(a > 0 ? 255.f * g / a : 0.f));
            out[2] = static_cast<uint8_t>(std::lround(a > 0 ? 255.f * b / a : 0.f));
            out[3] = static_cast<uint8_t>(std::lround(255.f * a / n));
        }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else {
            std::fprintf(stderr, "usage: brask-icongen --out FOLDER\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: brask-icongen --out FOLDER\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    for (int size : {64, 128}) {
        const auto file = out / ("brask-" + std::to_string(size) + ".png");
        std::string error;
        if (!eng::savePng(file.string(), draw(size), error)) {
            std::fprintf(stderr, "brask-icongen: %s: %s\n", file.string().c_str(), error.c_str());
            return 2;
        }
    }
    return 0;
}
