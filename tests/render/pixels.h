#pragma once
// Reading colours out of a screenshot, in the renderer's screen pixels
// (origin at the bottom left, as Camera::worldToScreen gives them).
#include <cstddef>
#include <ostream>

#include "engine/render/image_io.h"

struct Rgb {
    float r, g, b;
};

inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb pixel(const eng::Bitmap& img, int x, int yFromBottom) {
    const int y = img.height - 1 - yFromBottom;
    const size_t i = (static_cast<size_t>(y) * img.width + static_cast<size_t>(x)) * 4;
    return Rgb{img.rgba[i] / 255.f, img.rgba[i + 1] / 255.f, img.rgba[i + 2] / 255.f};
}

// Mean colour of a small square around a point.
inline Rgb mean(const eng::Bitmap& img, int cx, int cy, int half) {
    Rgb s{0, 0, 0};
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            const Rgb p = pixel(img, x, y);
            s.r += p.r;
            s.g += p.g;
            s.b += p.b;
            ++n;
        }
    return n ? Rgb{s.r / n, s.g / n, s.b / n} : s;
}
