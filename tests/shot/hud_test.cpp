// The battle HUD: fire and ammunition buttons pressed by path and by finger,
// the notices, the bonus and the switches other parts use.
#include "engine/ui/ui.h"
#include "shot_fixture.h"

namespace brask::test {
namespace {

// Every test here starts with the battle loaded and its first frame already run. A test that must
// change something before that frame has to call load() again, as the bonus test does.
struct Hud : Shot {
    void SetUp() override {
        Shot::SetUp();
        load();
        frames(1);
    }
    // The looked-up object is dereferenced unchecked, so the name must be that of a child of
    // GameMenuHolder in the battle scene.
    eng::SceneObject& notice(const char* name) const { return *obj(std::string("Canvas/GameMenuHolder/") + name); }
    eng::Text& noticeText(const char* name) const { return *notice(name).component<eng::Text>(); }
    // The screen centre of a control, for a finger.
    eng::Vec2 centre(const char* path) const {
        return comp<eng::AnchoredRect>(path)->screenRect().center();
    }
    // Down and up each get a frame of their own, so a tap costs two frames where press() costs
    // one. The point is taken once, before the touch, and used for both.
    void tap(const char* path) {
        const eng::Vec2 p = centre(path);
        rt->input().touchDown(0, p);
        frames(1);
        rt->input().touchUp(0, p);
        frames(1);
    }
};

TEST_F(Hud, AFirstRunStartsWithStandardRoundsAndUsableButtons) {
    // A type without rounds has its button switched off, not merely unusable, which is why the
    // second button is hidden below.
    EXPECT_EQ(brask().ammoAllTypes, (std::array<int32_t, 3>{20, 0, 0}));
    EXPECT_TRUE(button(kFirePath).interactable);
    EXPECT_TRUE(obj(kAmmoPaths[0])->switchedOn());
    EXPECT_FALSE(obj(kAmmoPaths[1])->switchedOn());
    EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/AmmoButtons/StandardHE/Count")->text, "20");
}

TEST_F(Hud, FireByPathAndByFingerStartTheShot) {
    for (bool finger : {false, true}) {
        SCOPED_TRACE(finger ? "finger" : "path");
        // The battle is loaded anew for each way of pressing: the first shot leaves input off and
        // the fire button unusable, so a second press in the same battle would start nothing.
        load();
        frames(1);
        if (finger) tap(kFirePath);
        else press(kFirePath);
        EXPECT_TRUE(cam().enabled());
        EXPECT_FALSE(inputOn());
        EXPECT_FALSE(button(kFirePath).interactable);
        for (const char* p : kAmmoPaths) EXPECT_FALSE(button(p).interactable);
    }
}

TEST_F(Hud, AmmunitionButtonsSelectByPathAndByFinger) {
    stock({4, 3, 2}, 0);
    struct Case { int type; bool finger; bool sphere; const char* phrase; };
    // Starting from type 0, each case selects a type other than the current one, so a press that
    // did nothing would show up. The sphere at the cursor belongs to types 1 and 2; going back to
    // 0 must hide it again.
    const Case cases[] = {{1, false, true, "Remote mines"}, {2, true, true, "Cluster"},
                          {0, true, false, "Standard high-explosive"}, {1, true, true, "Remote mines"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.finger) tap(kAmmoPaths[c.type]);
        else press(kAmmoPaths[c.type]);
        EXPECT_EQ(brask().shellType, c.type);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hud().selectionImages[static_cast<size_t>(i)]->switchedOn(), i == c.type);
        EXPECT_EQ(obj("EnvironmentStatic/AimCursor/Sphere")->switchedOn(), c.sphere);
        EXPECT_TRUE(notice("AmmoTypeText").switchedOn());
        EXPECT_EQ(noticeText("AmmoTypeText").text, c.phrase);
    }
}

TEST_F(Hud, FireWithInputOffDoesNothingAtAll) {
    gms().InputEnabled(false);
    hud().FireButton();
    frames(1);
    EXPECT_FALSE(cam().enabled());
    EXPECT_FALSE(notice("NoAmmoText").switchedOn());
    // With no rounds at all a press would normally bring up the notice, as the next test shows.
    // That it stays hidden here means the input check comes before the ammunition check.
    stock({0, 0, 0}, 0);
    gms().InputEnabled(false);
    hud().FireButton();
    EXPECT_FALSE(notice("NoAmmoText").switchedOn());
}

// The notice: full for 1.5 s, then fading over about a second; a second press
// restarts it at full strength and the first one no longer hides it.
TEST_F(Hud, TheNoAmmunitionNoticeHoldsFadesAndRestarts) {
    // Two rounds of type 1 are left, but the notice goes by the selected type, which is 0.
    stock({0, 2, 0}, 0);
    press(kFirePath);
    EXPECT_FALSE(cam().enabled());
    eng::SceneObject& n = notice("NoAmmoText");
    ASSERT_TRUE(n.switchedOn());
    EXPECT_EQ(noticeText("NoAmmoText").text, "No rounds of this type left!");
    // Its own colour stays; only the alpha moves.
    EXPECT_FLOAT_EQ(noticeText("NoAmmoText").color.r, 0.2f);
    EXPECT_FLOAT_EQ(noticeText("NoAmmoText").color.a, 1.f);
    seconds(1.4);
    EXPECT_FLOAT_EQ(noticeText("NoAmmoText").color.a, 1.f);
    // Half a second into a fade of about one second gives an alpha near 0.5; the tolerance of 0.05
    // is worth about three frames.
    seconds(0.6);  // 2.0 s: half faded
    EXPECT_NEAR(noticeText("NoAmmoText").color.a, 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(noticeText("NoAmmoText").color.r, 0.2f);

    // This press comes about 2 s into the first notice, which would have hidden the text at about
    // 2.5 s. One second later the text must still be at full strength, since the new hold lasts
    // 1.5 s.
    press(kFirePath);
    EXPECT_FLOAT_EQ(noticeText("NoAmmoText").color.a, 1.f);
    seconds(1.0);  // past where the first notice would have ended
    EXPECT_TRUE(n.switchedOn());
    EXPECT_FLOAT_EQ(noticeText("NoAmmoText").color.a, 1.f);
    seconds(1.0);
    EXPECT_TRUE(n.switchedOn());
    EXPECT_NEAR(noticeText("NoAmmoText").color.a, 0.5f, 0.05f);
    // 2.6 s after the second press, just past its 1.5 s hold and the fade of about a second.
    seconds(0.6);
    EXPECT_FALSE(n.switchedOn());
}

TEST_F(Hud, TheBonusArrivesAfter1Point2Seconds) {
    // SetUp has already run a first frame, and the bonus is handed over in that frame. So the
    // battle is loaded again and the bonus set before stepping.
    load();
    gms().bonusAtStartStandardHEammo = 3;
    frames(1);  // InitLevel hands the bonus to the HUD
    EXPECT_FALSE(button(kFirePath).interactable);
    // The checks bracket two moments: the notice appears between 0.45 s and 0.55 s, and the rounds
    // are added between 1.15 s and 1.25 s, taking the count from 20 to 23.
    seconds(0.45);
    EXPECT_FALSE(notice("BonusAmmoText").switchedOn());
    seconds(0.1);
    EXPECT_TRUE(notice("BonusAmmoText").switchedOn());
    EXPECT_EQ(noticeText("BonusAmmoText").text, "+3\nbonus high-explosive rounds");
    seconds(0.6);  // 1.15 s
    EXPECT_EQ(brask().ammoAllTypes[0], 20);
    EXPECT_FALSE(button(kFirePath).interactable);
    seconds(0.1);  // 1.25 s
    EXPECT_EQ(brask().ammoAllTypes[0], 23);
    EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/AmmoButtons/StandardHE/Count")->text, "23");
    EXPECT_TRUE(button(kFirePath).interactable);
}

TEST_F(Hud, TurnOnBraskButtonsNeverShowsAnEmptyTypeNorHidesAShownOne) {
    stock({2, 0, 1}, 0);
    hud().TurnOnBraskButtons(false);
    EXPECT_FALSE(obj(kFirePath)->switchedOn());
    for (const char* p : kAmmoPaths) EXPECT_FALSE(obj(p)->switchedOn());
    // Switching on goes by the counts 2, 0 and 1, so the middle button stays hidden although the
    // call asks for the buttons to be shown.
    hud().TurnOnBraskButtons(true);
    EXPECT_TRUE(obj(kFirePath)->switchedOn());
    EXPECT_TRUE(obj(kAmmoPaths[0])->switchedOn());
    EXPECT_FALSE(obj(kAmmoPaths[1])->switchedOn());
    EXPECT_TRUE(obj(kAmmoPaths[2])->switchedOn());
    // A shown button whose count fell to 0 is left as it is.
    brask().ammoAllTypes[2] = 0;
    hud().TurnOnBraskButtons(true);
    EXPECT_TRUE(obj(kAmmoPaths[2])->switchedOn());
}

TEST_F(Hud, UpdateAmmoShowsLargeCountsInFull) {
    brask().ammoAllTypes[1] = 1000000;
    hud().UpdateAmmo(1);
    EXPECT_EQ(comp<eng::Text>("Canvas/GameMenuHolder/AmmoButtons/RemoteMines/Count")->text, "1000000");
}

// Input coming back (the camera's return, a closed menu) before the refill is
// full leaves the fire button unusable; only the full refill makes it usable.
TEST_F(Hud, ResumingInputDoesNotBeatTheRefill) {
    stock({5, 0, 0}, 0);
    // Twelve seconds outlast the camera's trip: the wait below gives up after 11 s, so input has
    // to return while the refill is still running.
    brask().reloadTime = 12.f;
    cursor().setPosition({0.f, 0.f, 20.f});
    press(kFirePath);
    stepUntil([&] { return inputOn(); }, 60 * 11);
    ASSERT_TRUE(inputOn()) << "the camera is back";
    ASSERT_LT(fill(), 1.f);
    EXPECT_FALSE(button(kFirePath).interactable);
    hud().InteractableBraskButtons(true);  // as the pause menu does when it closes
    EXPECT_FALSE(button(kFirePath).interactable);
    EXPECT_TRUE(button(kAmmoPaths[0]).interactable);
    // Both ways in are tried, the direct call and the button. Neither may start a shot, so the
    // count stays at 4, the five stocked less the one fired.
    hud().FireButton();
    press(kFirePath);
    EXPECT_FALSE(cam().enabled());
    EXPECT_EQ(brask().ammoAllTypes[0], 4);
    stepUntil([&] { return brask().reloaded; }, 60 * 13);
    EXPECT_TRUE(button(kFirePath).interactable);
    press(kFirePath);
    EXPECT_TRUE(cam().enabled());
}

TEST_F(Hud, TheTouchHintCirclesAndHides) {
    eng::AnchoredRect& r = *comp<eng::AnchoredRect>("Canvas/GameMenuHolder/TouchImage");
    // Read before the routine starts, because the routine moves this same offset along a circle of
    // radius 40 around it.
    const eng::Vec2 home = r.anchorOffset;
    hud().startRoutine(hud().TouchImageRoundingCoroutine(1.f));
    EXPECT_TRUE(r.sceneObject().switchedOn());
    for (int i = 0; i < 30; ++i) {
        frames(1);
        EXPECT_NEAR(glm::length(r.anchorOffset - home), 40.f, 1e-3f);
    }
    // With the 30 frames above this makes 1.1 s, just past the one second passed to the routine.
    seconds(0.6);
    EXPECT_FALSE(r.sceneObject().switchedOn());
}

TEST_F(Hud, MenuButtonsSwitchTogether) {
    hud().InteractableMenuButtons(false);
    EXPECT_FALSE(button("Canvas/GameMenuHolder/PauseButton").interactable);
    hud().InteractableMenuButtons(true);
    EXPECT_TRUE(button("Canvas/GameMenuHolder/PauseButton").interactable);
}

}  // namespace
}  // namespace brask::test
