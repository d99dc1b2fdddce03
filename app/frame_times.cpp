/*
 * Collects frame times in a ring buffer, and in a text file if one is set, and shows a summary of
 * the latest ones in an on-screen label. Samples enter through add, recent sums them up on demand,
 * and the overlay's update turns that into text. The overlay builds its objects in the persistent
 * scene at the first toggle; until then update finds no label and returns.
 */
#include "app/frame_times.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/ui/ui.h"

namespace brask {

FrameTimes::~FrameTimes() {
    if (file_) std::fclose(file_);
}

bool FrameTimes::writeTo(const std::string& file, std::string& problem) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (!f) {
        problem = file + ": can't be written";
        return false;
    }
    // The old file is closed only once the new one is open, so a failed open leaves the earlier
    // log running.
    if (file_) std::fclose(file_);
    file_ = f;
    std::fputs("frame,ms\n", file_);
    return true;
}

void FrameTimes::add(double ms) {
    ++frames_;
    if (file_) std::fprintf(file_, "%ld,%.3f\n", frames_, ms);
    ring_[next_] = ms;
    next_ = (next_ + 1) % ring_.size();
    // Stops growing at the ring's size (240), so recent never reads a slot that add has not
    // written.
    filled_ = std::min(filled_ + 1, ring_.size());
}

FrameTimes::Recent FrameTimes::recent() const {
    Recent r;
    double total = 0.0;
    // Newest first, until a second's worth (or all that is kept).
    for (size_t k = 1; k <= filled_ && total < 1000.0; ++k) {
        // The ring size is added before k is taken off because the indices are unsigned: with
        // next_ 0 and k 1 the slot is (0 + 240 - 1) % 240 = 239, the newest.
        const double ms = ring_[(next_ + ring_.size() - k) % ring_.size()];
        total += ms;
        r.worstMs = std::max(r.worstMs, ms);
        ++r.frames;
    }
    r.meanMs = r.frames > 0 ? total / r.frames : 0.0;
    return r;
}

std::string FrameTimes::describe(const Recent& r) {
    char line[96];
    std::snprintf(line, sizeof line, "%.0f fps  %.1f ms  worst %.1f ms", r.fps(), r.meanMs, r.worstMs);
    return line;
}

void FrameTimeOverlay::toggle(eng::Runtime& rt) {
    if (!root_.get()) {
        eng::SceneObject* root = rt.persistentScene().createObject("FrameTimeOverlay");
        auto* canvas = root->addComponent<eng::Canvas>();
        canvas->sortingOrder = 1000;  // above every canvas of the game
        eng::SceneObject* label = rt.persistentScene().createObject("FrameTimes", &root->transform());
        auto* rect = label->addComponent<eng::AnchoredRect>();
        rect->anchorMin = rect->anchorMax = rect->pivot = eng::Vec2(0.f, 1.f);
        rect->anchorOffset = eng::Vec2(16.f, -12.f);
        rect->extraSize = eng::Vec2(720.f, 48.f);
        auto* text = label->addComponent<eng::Text>();
        text->fontSize = 30.f;
        text->alignment = eng::TextAnchor::UpperLeft;
        text->wrap = false;
        text->color = eng::Color(1.f, 1.f, 0.6f, 1.f);
        text->outlineWidth = 2.f;
        root_ = eng::Ref<eng::SceneObject>(root);
        text_ = eng::Ref<eng::Text>(text);
        root->setActive(false);
    }
    shown_ = !shown_;
    root_.get()->setActive(shown_);
    // A negative value makes the next update refresh at once instead of waiting out the quarter
    // second.
    lastRefresh_ = -1.0;
}

void FrameTimeOverlay::update(const FrameTimes& times, double nowSeconds) {
    eng::Text* text = text_.get();
    if (!shown_ || !text) return;
    // Four times a second: a figure that changes every frame can't be read.
    if (lastRefresh_ >= 0.0 && nowSeconds - lastRefresh_ < 0.25) return;
    lastRefresh_ = nowSeconds;
    text->setText(FrameTimes::describe(times.recent()));
}

}  // namespace brask
