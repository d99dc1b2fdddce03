#pragma once
// A sprite: a built-in shape drawn by the engine, or an image file under assets/.
// Used by UI images and by world-space sprite renderers.
#include <string>

namespace eng {

struct Sprite {
    // square circle softCircle ring star roundedRect triangle cross arrow chevron
    // finger gear speaker shell mine cluster flag; empty when `texture` is set.
    std::string shape;
    std::string texture;  // PNG under assets/
    bool empty() const { return shape.empty() && texture.empty(); }
    bool operator==(const Sprite&) const = default;
    template <class F>
    static void describe(F& f) {
        f.add("shape", &Sprite::shape);
        f.add("texture", &Sprite::texture);
    }
};

}  // namespace eng
