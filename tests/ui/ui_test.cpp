// The UI headless: layout, scaling, hit testing, buttons, sliders, draw order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/runtime.h"
#include "engine/ui/draw.h"
#include "engine/ui/font.h"
#include "engine/ui/ui.h"

namespace {

using eng::Vec2;

struct UiFixture : ::testing::Test {
    // Runs once, before the first fixture object exists, so the UI module is registered before any
    // runtime here builds a scene.
    static void SetUpTestSuite() { eng::ui::registerModule(); }
    eng::Runtime rt;
    eng::Scene* scene = nullptr;
    eng::SceneObject* canvas = nullptr;

    void SetUp() override {
        eng::installSystems(rt, eng::RuntimeSetup{});
        scene = &rt.resetEmptyScene("ui");
        canvas = scene->createObject("Canvas");
        canvas->addComponent<eng::Canvas>();
        screen(1280, 720);
    }
    void screen(float w, float h) { rt.input().screenSize = Vec2(w, h); }
    eng::SceneObject* rect(const std::string& name, eng::SceneObject* parent, Vec2 aMin, Vec2 aMax, Vec2 pivot, Vec2 pos,
                          Vec2 size) {
        eng::SceneObject* g = scene->createObject(name, &parent->transform());
        auto* r = g->addComponent<eng::AnchoredRect>();
        r->anchorMin = aMin;
        r->anchorMax = aMax;
        r->pivot = pivot;
        r->anchorOffset = pos;
        r->extraSize = size;
        return g;
    }
    eng::SceneObject* button(const std::string& name, Vec2 center, Vec2 size, int* clicks) {
        eng::SceneObject* g = rect(name, canvas, {0, 0}, {0, 0}, {0.5f, 0.5f}, center, size);
        g->addComponent<eng::Image>();
        auto* b = g->addComponent<eng::Button>();
        if (clicks) b->addListener([clicks] { ++*clicks; });
        return g;
    }
    void frame() { rt.step(1.f / 60.f); }
    void tap(Vec2 p, int finger = 0) {
        rt.input().touchDown(finger, p);
        frame();
        rt.input().touchUp(finger, p);
        frame();
    }
};

// The tolerance of 0.05 covers the rounding that comes with scales such as the square roots below.
void expectRect(const eng::UiRect& r, Vec2 min, Vec2 max) {
    EXPECT_NEAR(r.min.x, min.x, 0.05f);
    EXPECT_NEAR(r.min.y, min.y, 0.05f);
    EXPECT_NEAR(r.max.x, max.x, 0.05f);
    EXPECT_NEAR(r.max.y, max.y, 0.05f);
}

// A 1920x1080 layout matched halfway between width and height scales by the
// geometric mean of the two ratios.
TEST_F(UiFixture, AnchorsAndScalingAt16by9And4by3) {
    struct Case {
        Vec2 screen;
        float k;  // expected pixels per UI unit
    };
    // For 1024x768 the ratios are 0.533 and 0.711, whose geometric mean is about 0.616. 2048x1536
    // doubles both, giving about 1.232.
    const Case cases[] = {
        {{1920, 1080}, 1.f},
        {{1280, 720}, 2.f / 3.f},
        {{1024, 768}, std::sqrt((1024.f / 1920.f) * (768.f / 1080.f))},
        {{2048, 1536}, std::sqrt((2048.f / 1920.f) * (1536.f / 1080.f))},
    };
    // Anchor and pivot both sit at the bottom-right corner, so the right edge is 60 units in from
    // the screen's right and the left edge 60 + 240 = 300 units in.
    eng::SceneObject* corner = rect("Fire", canvas, {1, 0}, {1, 0}, {1, 0}, {-60, 60}, {240, 240});
    // The anchors span the full width and the size takes 100 off it, which the centred pivot
    // splits into 50 a side. The top pivot at -20 puts the top edge at H - 20 and, with a height
    // of 80, the bottom at H - 100.
    eng::SceneObject* bar = rect("Bar", canvas, {0, 1}, {1, 1}, {0.5f, 1}, {0, -20}, {-100, 80});
    // A size of zero makes the rectangle equal to its anchor span: the left half of the bar at its
    // full height. The offset of 10 moves the left edge from 50 to 60.
    eng::SceneObject* inner = rect("Inner", bar, {0, 0}, {0.5f, 1}, {0, 0}, {10, 0}, {0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
        // No frame is stepped in this loop, so screenRect() has to work from the current screen
        // size and not from a layout kept since the last frame.
        screen(c.screen.x, c.screen.y);
        const float k = c.k;
        EXPECT_NEAR(canvas->component<eng::Canvas>()->scaleFactor(c.screen), k, 1e-4f);
        // Bottom-right button keeps its margin and size in UI units.
        expectRect(corner->component<eng::AnchoredRect>()->screenRect(), {c.screen.x - 300 * k, 60 * k},
                   {c.screen.x - 60 * k, 300 * k});
        // A bar stretched along the top, 50 units in from each side.
        const float W = c.screen.x / k, H = c.screen.y / k;
        // At 1280x720 k is 2/3 and W by H is 1920 by 1080, so the bar runs from 33.3 to 1246.7
        // across and from 653.3 to 706.7 up.
        expectRect(bar->component<eng::AnchoredRect>()->screenRect(), {50 * k, (H - 100) * k}, {(W - 50) * k, (H - 20) * k});
        // Its left half, shifted 10 units.
        expectRect(inner->component<eng::AnchoredRect>()->screenRect(), {60 * k, (H - 100) * k},
                   {(60 + (W - 100) * 0.5f) * k, (H - 20) * k});
    }
}

// The player's UI scale grows every screen canvas and its touch areas alike,
// at any screen size, and leaves world canvases alone.
TEST_F(UiFixture, UserScaleGrowsLayoutAndTouchAreasTogether) {
    int clicks = 0;
    eng::SceneObject* fire = button("Fire", {1100, 150}, {200, 200}, &clicks);
    // Has no Image, so it takes no hits. At k 1 it covers 980 to 1220 across, right over the
    // button, and the tap below must still reach Fire.
    eng::SceneObject* corner = rect("Corner", canvas, {1, 0}, {1, 0}, {1, 0}, {-60, 60}, {240, 240});
    eng::SceneObject* world = scene->createObject("World");
    world->addComponent<eng::Canvas>()->renderMode = eng::CanvasMode::WorldSpace;
    struct Case {
        float user;
        Vec2 screen;
    };
    // The last case combines both factors: 800x600 gives a base of about 0.481, and 1.5 times that
    // is about 0.722.
    const Case cases[] = {{1.f, {1280, 720}}, {1.5f, {1280, 720}}, {0.75f, {1280, 720}}, {1.5f, {800, 600}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << " at " << c.screen.x << "x" << c.screen.y);
        // The user scale is global and still holds the previous case's value here. Without going
        // back to 1, base would contain it already and k would be wrong.
        eng::ui::setUserScale(1.f);
        const float base = canvas->component<eng::Canvas>()->scaleFactor(c.screen);
        eng::ui::setUserScale(c.user);
        screen(c.screen.x, c.screen.y);
        const float k = base * c.user;
        EXPECT_NEAR(canvas->component<eng::Canvas>()->scaleFactor(c.screen), k, 1e-4f);
        EXPECT_FLOAT_EQ(world->component<eng::Canvas>()->scaleFactor(c.screen), 1.f);
        expectRect(corner->component<eng::AnchoredRect>()->screenRect(), {c.screen.x - 300 * k, 60 * k},
                   {c.screen.x - 60 * k, 300 * k});
        // The button is anchored at the bottom-left, so both of its corners simply scale by k from
        // the origin.
        expectRect(fire->component<eng::AnchoredRect>()->screenRect(), Vec2(1000, 50) * k, Vec2(1200, 250) * k);
        // A tap just inside the scaled button's edge clicks it.
        frame();
        // clicks keeps adding up over the cases, so each one is judged by the difference.
        const int before = clicks;
        // The point is 5 units inside the right edge at 1200. At scale 1.5 on 1280x720 it is pixel
        // 1195, while an unscaled touch area would end at 800, so a hit proves the touch area grew
        // with the picture.
        tap(Vec2(1195, 150) * k);
        EXPECT_EQ(clicks, before + 1);
    }
    // The setting outlives this fixture's runtime and would otherwise rescale the layouts of later
    // tests.
    eng::ui::setUserScale(1.f);
}

TEST_F(UiFixture, LocalScaleScalesAboutThePivotAndReachesChildren) {
    // The pivot is the bottom-left corner, so doubling leaves (100, 100) in place and moves the
    // far corner from (300, 200) to (500, 300).
    eng::SceneObject* panel = rect("Panel", canvas, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 100});
    // Pinned to the panel's top-right corner. Its 50 units count double under the scaled parent,
    // so it covers the last 100 before (500, 300).
    eng::SceneObject* child = rect("Child", panel, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {50, 50});
    screen(1920, 1080);
    panel->transform().setLocalScale({2, 2, 2});
    expectRect(panel->component<eng::AnchoredRect>()->canvasRect(), {100, 100}, {500, 300});
    expectRect(child->component<eng::AnchoredRect>()->canvasRect(), {400, 200}, {500, 300});
}

// A panel that fits in its parent is drawn as authored; one too large shrinks
// about its pivot to the parent less its margin, children and texts with it.
TEST_F(UiFixture, APanelFitsInItsParentAndItsTextsShrinkWithIt) {
    eng::SceneObject* panel = rect("Panel", canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1600, 900});
    auto* pr = panel->component<eng::AnchoredRect>();
    pr->fitInParent = true;
    pr->fitMargin = 20;
    eng::SceneObject* ok = rect("Ok", panel, {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 40}, {400, 160});
    auto* label = ok->addComponent<eng::Text>();
    label->text = "OK";
    label->fontSize = 40;
    struct Case {
        Vec2 screen;
        float user;
        float fit;  // expected shrink of the panel
    };
    // The canvas is 1920x1080 units at 1920x1080 and scale 1, 1280x720 at scale 1.5.
    const Case cases[] = {{{1920, 1080}, 1.f, 1.f}, {{1920, 1080}, 1.5f, (720.f - 40.f) / 900.f},
                          {{1280, 720}, 1.5f, (720.f - 40.f) / 900.f},
                          // 1413 x 652 units: the height decides.
                          {{2340, 1080}, 1.5f, 0.68021f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y << " scale " << c.user);
        eng::ui::setUserScale(c.user);
        screen(c.screen.x, c.screen.y);
        const auto* cv = canvas->component<eng::Canvas>();
        const float k = cv->scaleFactor(c.screen);
        const Vec2 units = cv->size(c.screen);
        const Vec2 half = Vec2(1600, 900) * 0.5f * c.fit;
        expectRect(pr->canvasRect(), units * 0.5f - half, units * 0.5f + half);
        EXPECT_NEAR(pr->lossyScale().x, c.fit, 1e-4f);
        EXPECT_NEAR(pr->lossyScale().y, c.fit, 1e-4f);
        const eng::UiRect okRect = ok->component<eng::AnchoredRect>()->canvasRect();
        EXPECT_NEAR(okRect.size().x, 400 * c.fit, 0.05f);
        EXPECT_NEAR(okRect.min.y, units.y * 0.5f - half.y + 40 * c.fit, 0.05f);
        // The label is drawn at its size times the panel's shrink.
        if (eng::ui::fontAvailable()) {
            std::vector<eng::ui::GlyphQuad> alone, drawn;
            eng::ui::TextStyle st;
            st.pixelSize = std::round(40 * k * c.fit);
            eng::ui::layoutText("OK", ok->component<eng::AnchoredRect>()->screenRect(), st, alone);
            eng::ui::layoutTextOnScreen(*label, drawn);
            ASSERT_EQ(alone.size(), drawn.size());
            for (size_t i = 0; i < alone.size(); ++i) expectRect({drawn[i].min, drawn[i].max}, alone[i].min, alone[i].max);
        }
    }
    eng::ui::setUserScale(1.f);
}

// A canvas that names the units its layout needs stops the player's scale
// there, and never below what the screen itself gives.
TEST_F(UiFixture, MinimumUnitsCapThePlayersScale) {
    auto* cv = canvas->component<eng::Canvas>();
    cv->minUnits = Vec2(1600, 960);
    struct Case {
        Vec2 screen;
        float user;
        float k;
    };
    const Case cases[] = {
        {{1920, 1080}, 1.f, 1.f},                  // room enough
        {{1920, 1080}, 1.5f, 1080.f / 960.f},      // capped by the height
        {{1920, 1080}, 0.75f, 0.75f},              // smaller is always allowed
        {{800, 360}, 1.f, 360.f / 960.f},          // the screen gives fewer units than asked: fit them
        {{1000, 1080}, 1.f, 1000.f / 1600.f},      // capped by the width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y << " scale " << c.user);
        eng::ui::setUserScale(c.user);
        const float base = std::sqrt((c.screen.x / 1920.f) * (c.screen.y / 1080.f));
        EXPECT_NEAR(cv->scaleFactor(c.screen), std::min(c.k, base * c.user), 1e-4f);
        const Vec2 units = cv->size(c.screen);
        EXPECT_GE(units.x, 1600.f - 0.01f);
        EXPECT_GE(units.y, 960.f - 0.01f);
    }
    eng::ui::setUserScale(1.f);
}

// A tiny aimer: takes a new touch as an aiming drag unless it starts over the UI.
struct Aimer : eng::Component {
    int aims = 0;
    // Counting on the Began phase makes a held finger count once, however many frames it stays
    // down. The UI is asked by finger id, not by position.
    void update() override {
        auto& in = eng::rt().input();
        if (in.touchCount() == 0) return;
        const eng::Touch& t = in.touch(0);
        if (t.phase == eng::TouchPhase::Began && !eng::ui::isPointerOverUi(t.fingerId)) ++aims;
    }
};

TEST_F(UiFixture, ATouchOnAButtonClicksItAndDoesNotAim) {
    int clicks = 0;
    button("Fire", {1100, 150}, {200, 200}, &clicks);  // canvas units; the screen is 1280x720
    auto* aimer = scene->createObject("Aim")->addComponent<Aimer>();
    frame();
    const float k = 2.f / 3.f;
    tap(Vec2(1100, 150) * k);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(aimer->aims, 0);
    // Pixel (266.7, 266.7) is clear of the button, which starts at x 666.7, so the same kind of
    // tap now aims instead of clicking.
    tap(Vec2(400, 400) * k);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(aimer->aims, 1);
    // A press that slides off the button before lifting is no click.
    rt.input().touchDown(0, Vec2(1100, 150) * k);
    frame();
    // The slide and the lift are separate frames, so the button has seen the finger outside its
    // area before the touch ends.
    rt.input().touchMove(0, Vec2(400, 400) * k);
    frame();
    rt.input().touchUp(0, Vec2(400, 400) * k);
    frame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiFixture, NonInteractableAndHiddenButtonsIgnoreClicks) {
    int clicks = 0;
    eng::SceneObject* g = button("Fire", {300, 300}, {200, 200}, &clicks);
    auto* b = g->component<eng::Button>();
    frame();
    // The button's centre in pixels, (200, 200).
    const Vec2 p = Vec2(300, 300) * (2.f / 3.f);
    b->interactable = false;
    tap(p);
    EXPECT_FALSE(b->click());
    EXPECT_TRUE(eng::ui::pressByPath("Canvas/Fire"));  // found, but it does nothing
    // Gives a click that was only queued the chance to land before the count is checked.
    frame();
    EXPECT_EQ(clicks, 0);
    // The non-interactable button still shields the world behind it.
    EXPECT_TRUE(eng::ui::isPointerOverUi(p));
    b->interactable = true;
    tap(p);
    EXPECT_EQ(clicks, 1);
    // This press goes through the input object and is checked after the next step, unlike
    // pressByPath(), whose result is read at once.
    rt.input().press("Canvas/Fire");
    frame();
    EXPECT_EQ(clicks, 2);
    // Switching the object off removes the shield as well as the click, whereas interactable =
    // false above removed the click alone.
    g->setActive(false);
    tap(p);
    EXPECT_FALSE(eng::ui::pressByPath("Canvas/Nothing"));
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(eng::ui::isPointerOverUi(p));
}

// Authored handlers: a registered method with an argument.
struct Menu : eng::Component {
    // Both lists record the calls in order, so a test can check the arguments and the number of
    // calls together.
    std::vector<int> levels;
    std::vector<float> volumes;
    void LevelButton(int lvl) { levels.push_back(lvl); }
    void SetVolume(float v) { volumes.push_back(v); }
};

TEST_F(UiFixture, AuthoredHandlersCallRegisteredMethodsWithTheirArgument) {
    // The action finds its method by this name, so the string must match UiAction::call exactly.
    // The method takes an int and receives the action's intArg.
    eng::ui::registerAction<Menu>("Menu.LevelButton", &Menu::LevelButton);
    eng::SceneObject* holder = scene->createObject("Holder");
    auto* menu = holder->addComponent<Menu>();
    auto* b = button("Level3", {300, 300}, {100, 100}, nullptr)->component<eng::Button>();
    eng::UiAction a;
    a.target = holder;
    a.call = "Menu.LevelButton";
    a.intArg = 3;
    b->onClick.push_back(a);
    eng::UiAction missing = a;
    missing.call = "Menu.NoSuchThing";
    b->onClick.push_back(missing);  // logged, and the others still run
    // click() reports that the button took the click, even though one of its two actions has no
    // registered method.
    EXPECT_TRUE(b->click());
    EXPECT_EQ(menu->levels, std::vector<int>{3});
}

TEST_F(UiFixture, SliderRunsItsHandlersWhenSetFromCodeAndClamps) {
    eng::ui::registerAction<Menu>("Menu.SetVolume", &Menu::SetVolume);
    eng::SceneObject* holder = scene->createObject("Holder");
    auto* menu = holder->addComponent<Menu>();
    eng::SceneObject* sg = rect("Music", canvas, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {400, 40});
    sg->addComponent<eng::Image>();
    auto* s = sg->addComponent<eng::Slider>();
    // Anchored over the whole slider with no extra size, so its right anchor alone decides how
    // much of the slider it covers.
    eng::SceneObject* fill = rect("Fill", sg, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0});
    s->fillRect = fill->component<eng::AnchoredRect>();
    eng::UiAction a;
    a.target = holder;
    // No argument is set on the action, because a float handler on onValueChanged receives the
    // slider's new value.
    a.call = "Menu.SetVolume";
    s->onValueChanged.push_back(a);
    std::vector<float> seen;
    s->addListener([&](float v) { seen.push_back(v); });

    s->setValue(0.25f);
    s->setValue(0.25f);  // unchanged: no call
    s->setValue(1.5f);   // clamped to 1
    s->setValue(-2.f);   // clamped to 0
    // Four sets give three notifications, and listeners see the clamped values, not the requested
    // ones.
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.f, 0.f}));
    EXPECT_EQ(menu->volumes, seen);
    EXPECT_FLOAT_EQ(s->value(), 0.f);
    EXPECT_FLOAT_EQ(fill->component<eng::AnchoredRect>()->anchorMax.x, 0.f);

    // A finger at three quarters of the slider's width.
    screen(1920, 1080);
    frame();
    // The slider starts at x 100 and is 400 wide, and on this screen pixels equal units: (400 -
    // 100) / 400 = 0.75. The y of 110 lies within its height of 100 to 140.
    rt.input().touchDown(0, {100 + 300, 110});
    frame();
    EXPECT_NEAR(s->value(), 0.75f, 1e-4f);
    rt.input().touchMove(0, {100 + 100, 110});
    frame();
    EXPECT_NEAR(s->value(), 0.25f, 1e-4f);
    rt.input().touchUp(0, {100 + 100, 110});
    frame();
    // The lift changes nothing: the fill stays where the last move left it.
    EXPECT_NEAR(fill->component<eng::AnchoredRect>()->anchorMax.x, 0.25f, 1e-4f);
}

TEST_F(UiFixture, MovedLastAmongSiblingsDrawsAndHitsOnTop) {
    screen(1920, 1080);
    int a = 0, b = 0;
    // A covers 350 to 650 on both axes and B 450 to 750, so (550, 550) lies in both. B is created
    // later and starts on top.
    eng::SceneObject* ga = button("A", {500, 500}, {300, 300}, &a);
    eng::SceneObject* gb = button("B", {600, 600}, {300, 300}, &b);
    ga->component<eng::Image>()->color = eng::Color(1, 0, 0, 1);
    gb->component<eng::Image>()->color = eng::Color(0, 0, 1, 1);
    frame();
    const Vec2 overlap(550, 550);
    EXPECT_EQ(eng::ui::hitTest(overlap), gb->component<eng::Image>());

    // The list is drawn back to front, so its last vertex belongs to the topmost image. A new list
    // is built per call to pick up the current sibling order.
    auto lastColour = [&] {
        eng::ui::DrawList dl;
        eng::ui::buildScreenDrawList(rt, rt.input().screenSize, dl);
        return dl.vertices.back().color;
    };
    EXPECT_EQ(lastColour(), eng::Color(0, 0, 1, 1));
    ga->transform().moveLastAmongSiblings();
    // No frame has passed since the move, so hit testing must follow the sibling order at once.
    EXPECT_EQ(eng::ui::hitTest(overlap), ga->component<eng::Image>());
    EXPECT_EQ(lastColour(), eng::Color(1, 0, 0, 1));
    tap(overlap);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(UiFixture, FilledImagesCoverTheirFraction) {
    screen(1920, 1080);
    eng::SceneObject* g = rect("Fill", canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 100});
    auto* img = g->addComponent<eng::Image>();
    img->imageType = eng::ImageType::Filled;
    auto area = [&] {
        eng::ui::DrawList dl;
        eng::ui::buildScreenDrawList(rt, rt.input().screenSize, dl);
        double sum = 0;
        for (size_t i = 0; i + 2 < dl.vertices.size(); i += 3) {
            const auto &p = dl.vertices[i].pos, &q = dl.vertices[i + 1].pos, &r = dl.vertices[i + 2].pos;
            sum += std::fabs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5;
        }
        return sum;
    };
    // Radial fill goes by angle, which is by area only on a square.
    struct Case {
        eng::FillMethod method;
        float amount;
        Vec2 size;
    };
    for (const Case c : {Case{eng::FillMethod::Horizontal, 0.5f, {200, 100}}, Case{eng::FillMethod::Vertical, 0.3f, {200, 100}},
                         Case{eng::FillMethod::Radial360, 0.25f, {200, 100}}, Case{eng::FillMethod::Radial360, 0.6f, {150, 150}},
                         Case{eng::FillMethod::Radial360, 1.f, {150, 150}}, Case{eng::FillMethod::Horizontal, 0.f, {200, 100}}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.method) << " " << c.amount);
        g->component<eng::AnchoredRect>()->extraSize = c.size;
        img->fillMethod = c.method;
        img->setFillAmount(c.amount);
        const double full = c.size.x * c.size.y;
        EXPECT_NEAR(area(), full * c.amount, full * 0.01);
    }
    img->setFillAmount(7.f);
    EXPECT_FLOAT_EQ(img->fillAmount, 1.f);
}

TEST(Utf8, DecodesLatinCyrillicAndReplacesBrokenBytes) {
    // One, two and three byte sequences in a row.
    EXPECT_EQ(eng::ui::decodeUtf8("Aж€"), (std::vector<uint32_t>{'A', 0x436, 0x20AC}));
    EXPECT_EQ(eng::ui::decodeUtf8("\xD0"), (std::vector<uint32_t>{0xFFFD}));            // cut short
    // The two bytes would decode to 0x2F, which must be written in one byte, and the pair gives a
    // single replacement. The literal is split because "\xAFa" would read the letter as another
    // hex digit.
    EXPECT_EQ(eng::ui::decodeUtf8("\xC0\xAF" "a"), (std::vector<uint32_t>{0xFFFD, 'a'}));  // overlong
    EXPECT_EQ(eng::ui::decodeUtf8("\xFF" "b"), (std::vector<uint32_t>{0xFFFD, 'b'}));
    // The three bytes would give 0xD800, which is not a valid character on its own, and they are
    // replaced together by one mark.
    EXPECT_EQ(eng::ui::decodeUtf8("\xED\xA0\x80"), (std::vector<uint32_t>{0xFFFD}));  // a surrogate
}

TEST(TextLayout, WrapsWordsInsideTheRectAndAligns) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no DejaVu font on this machine";
    eng::ui::TextStyle st;
    st.pixelSize = 20;
    st.alignment = eng::TextAnchor::UpperLeft;
    // Measured first so the box fits whatever font is found: the first two words have 2 pixels to
    // spare, and the third has to wrap.
    const float w = eng::ui::measureLine("Вогонь по", st);
    const eng::UiRect box{{0, 0}, {w + 2, 200}};
    std::vector<eng::ui::GlyphQuad> q;
    EXPECT_EQ(eng::ui::layoutText("Вогонь по готовності", box, st, q), 2);
    ASSERT_FALSE(q.empty());
    for (const auto& g : q) {
        // Glyph images may reach a few pixels past their advance.
        EXPECT_GE(g.min.x, box.min.x - 4);
        EXPECT_LE(g.max.x, box.max.x + 4);
    }
    // Right alignment puts the last glyph at the right edge; a hard break makes a line.
    st.alignment = eng::TextAnchor::MiddleRight;
    // Starts from an empty list, so the right edge found below comes from this text alone.
    q.clear();
    EXPECT_EQ(eng::ui::layoutText("a\nb", eng::UiRect{{0, 0}, {300, 100}}, st, q), 2);
    float right = 0;
    for (const auto& g : q) right = std::max(right, g.max.x);
    EXPECT_NEAR(right, 300, 4);
    // Outlines come first so letters draw over them.
    st.outlinePx = 2;
    q.clear();
    eng::ui::layoutText("ab", eng::UiRect{{0, 0}, {300, 100}}, st, q);
    // Two letters with outlines make four quads. The assert stops the test before q[3] could be
    // read out of range.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_TRUE(q[0].outline);
    EXPECT_FALSE(q[3].outline);
}

// A text that fits only smaller is drawn smaller, down to half; others as authored.
TEST(TextLayout, FitToBoxShrinksALongTextUntilItFits) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no DejaVu font on this machine";
    eng::ui::registerModule();
    eng::Runtime rt;
    eng::Scene& scene = rt.resetEmptyScene("text");
    eng::SceneObject* go = scene.createObject("Text");
    go->addComponent<eng::AnchoredRect>();
    auto* t = go->addComponent<eng::Text>();
    t->fontSize = 40;
    const eng::UiRect box{{0, 0}, {400, 100}};
    auto extent = [&](bool fit, const std::string& text) {
        t->fitToBox = fit;
        t->text = text;
        std::vector<eng::ui::GlyphQuad> q;
        eng::ui::layoutTextOf(*t, box, 1.f, q);
        eng::UiRect r{q.at(0).min, q.at(0).max};
        for (const auto& g : q) {
            r.min = glm::min(r.min, g.min);
            r.max = glm::max(r.max, g.max);
        }
        return r;
    };
    const std::string longText = "Проведіть пальцем по землі, щоб навести приціл на ворожу машину";
    const eng::UiRect loose = extent(false, longText);
    EXPECT_GT(loose.size().y, box.size().y);  // too tall as authored
    const eng::UiRect fitted = extent(true, longText);
    EXPECT_GE(fitted.min.y, box.min.y - 4);
    EXPECT_LE(fitted.max.y, box.max.y + 4);
    EXPECT_LE(fitted.max.x, box.max.x + 4);
    // A short one keeps its size.
    const eng::UiRect a = extent(false, "OK"), b = extent(true, "OK");
    EXPECT_FLOAT_EQ(a.size().y, b.size().y);
    // One word wider than the box at half size stays at half size.
    t->fitToBox = true;
    t->text = "Ааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааа";
    std::vector<eng::ui::GlyphQuad> q;
    eng::ui::layoutTextOf(*t, box, 1.f, q);
    eng::ui::TextStyle half;
    half.pixelSize = 20;
    EXPECT_NEAR(q.back().max.x - q.front().min.x, eng::ui::measureLine(t->text, half), 4.f);
}

}  // namespace

#include "engine/ui/text_field.h"

namespace {

// A name field with its text and caret, and a button beside it.
struct FieldFixture : UiFixture {
    eng::TextField* field = nullptr;
    eng::Text* text = nullptr;
    eng::SceneObject* caret = nullptr;
    std::vector<std::string> submitted;
    int clicks = 0;
    const float k = 2.f / 3.f;  // pixels a canvas unit at 1280x720

    void SetUp() override {
        UiFixture::SetUp();
        eng::SceneObject* f = rect("Field", canvas, {0, 0}, {0, 0}, {0.5f, 0.5f}, {800, 500}, {640, 120});
        f->addComponent<eng::Image>();
        field = f->addComponent<eng::TextField>();
        eng::SceneObject* t = rect("Text", f, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, 0});
        text = t->addComponent<eng::Text>();
        text->alignment = eng::TextAnchor::MiddleLeft;
        text->wrap = false;
        text->fontSize = 38;
        caret = rect("Caret", t, {0, 0.5f}, {0, 0.5f}, {0.5f, 0.5f}, {0, 0}, {4, 50});
        caret->addComponent<eng::Image>()->catchesTouches = false;
        caret->setActive(false);
        field->textGraphic = text;
        field->caret = caret->component<eng::AnchoredRect>();
        field->addSubmitListener([this](const std::string& v) { submitted.push_back(v); });
        button("Ok", {1400, 500}, {200, 120}, &clicks);
        frame();
    }
    void tapField() { tap(Vec2(800, 500) * k); }
    void type(const std::string& s) {
        rt.input().typeText(s);
        frame();
    }
    void press(eng::Key key) {
        rt.input().keyDown(key);
        frame();
        rt.input().keyUp(key);
        frame();
    }
};

// What typing leaves in the field, from the input queue as a keyboard or a
// replay gives it: UTF-8 kept whole, Backspace taking one character however
// many bytes it has, the length limit, and characters a name must not hold
// dropped.
TEST_F(FieldFixture, TypingThroughTheInputQueueIsUtf8Aware) {
    struct Case {
        const char* what;
        std::vector<std::string> typed;  // "\b" is a Backspace
        std::string value;
    };
    std::string sixteen, twenty;
    for (int i = 0; i < 16; ++i) sixteen += "я";
    for (int i = 0; i < 20; ++i) twenty += "я";
    const Case cases[] = {
        {"ASCII", {"Ann"}, "Ann"},
        {"Cyrillic", {"Олена"}, "Олена"},
        {"Backspace over a two-byte letter", {"Олена", "\b"}, "Олен"},
        {"Backspace over a four-byte character", {"A🎯", "\b"}, "A"},
        {"Backspace on nothing", {"\b", "\b"}, ""},
        {"typed in pieces", {"Ол", "\b", "ле", "на"}, "Олена"},
        {"at most 16 characters", {twenty}, sixteen},
        {"full, then room again", {twenty, "\b", "ї"}, sixteen.substr(0, 30) + "ї"},
        {"controls and text-direction marks dropped", {"a\tb\x01" "c\u202Ed\u2028e\u200Ff\x7F"}, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field->setValue("");
        submitted.clear();
        tapField();
        ASSERT_TRUE(field->editing());
        EXPECT_TRUE(rt.input().textInput());  // the platform is asked for text (a phone's keyboard)
        for (const std::string& t : c.typed) {
            if (t == "\b") press(eng::Key::Backspace);
            else type(t);
        }
        EXPECT_EQ(field->value(), c.value);
        EXPECT_EQ(text->text, c.value);
        press(eng::Key::Return);
        EXPECT_FALSE(field->editing());
        EXPECT_FALSE(rt.input().textInput());
        EXPECT_EQ(submitted, std::vector<std::string>{c.value});
    }
}

// How editing ends: Return or a tap outside every control submits; Escape
// gives the old value back and closes nothing else; a tap on another control
// (a confirm button) leaves the editing on; switching the field off ends it.
TEST_F(FieldFixture, EditingEndsBySubmitCancelOrSwitchingOff) {
    field->setValue("Ann");
    type("lost");  // no focus: goes nowhere
    EXPECT_EQ(field->value(), "Ann");

    tapField();
    type("a");
    rt.input().keyDown(eng::Key::Escape);
    frame();
    EXPECT_FALSE(rt.input().keyPressedThisFrame(eng::Key::Escape));  // the field's, not a menu's
    rt.input().keyUp(eng::Key::Escape);
    frame();
    EXPECT_FALSE(field->editing());
    EXPECT_EQ(field->value(), "Ann");
    EXPECT_TRUE(submitted.empty());
    press(eng::Key::Escape);  // no focus now: a menu's again
    EXPECT_FALSE(field->editing());

    tapField();
    type("e");
    tap(Vec2(1400, 500) * k);  // the button beside it
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(field->editing());
    type("!");
    tap(Vec2(200, 900) * k);  // nothing there
    EXPECT_FALSE(field->editing());
    EXPECT_EQ(submitted, std::vector<std::string>{"Anne!"});

    tapField();
    type("x");
    field->sceneObject().setActive(false);
    frame();
    EXPECT_FALSE(field->editing());
    EXPECT_FALSE(rt.input().textInput());
    EXPECT_EQ(field->value(), "Anne!");
    EXPECT_EQ(submitted.size(), 1u);
}

// The caret stands just past the drawn text and the text stays in its box at
// every scale, however wide its letters: typing stops where the box ends.
TEST_F(FieldFixture, CaretFollowsTheTextAndWideLettersStopAtTheBox) {
    if (!eng::ui::fontAvailable()) GTEST_SKIP() << "no DejaVu font on this machine";
    tapField();
    type(std::string(40, 'W'));
    const size_t kept = field->value().size();
    EXPECT_LT(kept, 16u);  // the width ran out before the length
    EXPECT_GT(kept, 5u);
    for (const Vec2 s : {Vec2(800, 360), Vec2(1280, 720), Vec2(2340, 1080)})
        for (const float scale : {0.75f, 1.f, 1.5f}) {
            SCOPED_TRACE(testing::Message() << s.x << "x" << s.y << " scale " << scale);
            screen(s.x, s.y);
            eng::ui::setUserScale(scale);
            type("Щ");  // keeps the caret lit and changes nothing: no room
            EXPECT_EQ(field->value().size(), kept);
            std::vector<eng::ui::GlyphQuad> quads;
            eng::ui::layoutTextOnScreen(*text, quads);
            ASSERT_FALSE(quads.empty());
            float inkEnd = quads[0].max.x;
            for (const auto& q : quads) inkEnd = std::max(inkEnd, q.max.x);
            const eng::UiRect box = text->anchoredRect()->screenRect();
            EXPECT_LE(inkEnd, box.max.x);
            ASSERT_TRUE(caret->switchedOn());
            const eng::UiRect c = field->caret->screenRect();
            EXPECT_GE(c.min.x, inkEnd - 1.f);
            EXPECT_LE(c.min.x, inkEnd + 6.f * box.size().y / 80.f);
            EXPECT_LE(c.max.x, field->sceneObject().component<eng::AnchoredRect>()->screenRect().max.x);
        }
    eng::ui::setUserScale(1.f);
    screen(1280, 720);
    field->cancel();
    EXPECT_FALSE(caret->switchedOn());
}

}  // namespace
