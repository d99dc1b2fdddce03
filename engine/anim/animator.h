#pragma once
// Animators authored in templates: parameters (bool, int, float, trigger),
// states that each drive a procedural pose of child transforms, and
// transitions with conditions. Stepped in game time after routines, headless
// too, so the state is the same with or without a window.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/system.h"
#include "engine/math/curve.h"
#include "engine/math/math.h"

namespace eng {

class Transform;

enum class AnimParamKind { Bool, Int, Float, Trigger };

struct AnimParam {
    std::string name;
    AnimParamKind kind = AnimParamKind::Bool;
    float value = 0.f;  // the starting value (bools and triggers: 0 or 1)
    template <class F>
    static void describe(F& f) {
        f.add("name", &AnimParam::name);
        f.add("kind", &AnimParam::kind);
        f.add("value", &AnimParam::value);
    }
};

enum class AnimConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimCondition {
    std::string param;
    AnimConditionMode mode = AnimConditionMode::If;
    float threshold = 0.f;
    template <class F>
    static void describe(F& f) {
        f.add("param", &AnimCondition::param);
        f.add("mode", &AnimCondition::mode);
        f.add("threshold", &AnimCondition::threshold);
    }
};

struct AnimTransition {
    std::string from;  // a state name, or "Any"
    std::string to;
    std::vector<AnimCondition> conditions;
    float exitTime = -1.f;  // >= 0: also wait until the state has played this part (0..1) of its length
    float duration = 0.15f; // seconds of blending
    bool canTransitionToSelf = false;
    template <class F>
    static void describe(F& f) {
        f.add("from", &AnimTransition::from);
        f.add("to", &AnimTransition::to);
        f.add("conditions", &AnimTransition::conditions);
        f.add("exitTime", &AnimTransition::exitTime);
        f.add("duration", &AnimTransition::duration);
        f.add("canTransitionToSelf", &AnimTransition::canTransitionToSelf);
    }
};

// One moving part of a pose: a child (by path) turned or moved over time.
//   value = offset + amplitude * m(t), m: "sine" sin(2 pi (frequency t + phase)),
//   "curve" curve(t / length), "hold" 1.
struct PoseChannel {
    std::string path;               // "" is the animator's own object
    std::string property = "rotation";  // rotation (Euler degrees) or position
    std::string motion = "sine";
    Vec3 offset{0.f};
    Vec3 amplitude{0.f};
    float frequency = 1.f;
    float phase = 0.f;
    Curve curve;
    template <class F>
    static void describe(F& f) {
        f.add("path", &PoseChannel::path);
        f.add("property", &PoseChannel::property);
        f.add("motion", &PoseChannel::motion);
        f.add("offset", &PoseChannel::offset);
        f.add("amplitude", &PoseChannel::amplitude);
        f.add("frequency", &PoseChannel::frequency);
        f.add("phase", &PoseChannel::phase);
        f.add("curve", &PoseChannel::curve);
    }
};

struct AnimState {
    std::string name;
    float length = 1.f;  // seconds
    bool loop = true;
    float speed = 1.f;
    std::vector<PoseChannel> channels;
    template <class F>
    static void describe(F& f) {
        f.add("name", &AnimState::name);
        f.add("length", &AnimState::length);
        f.add("loop", &AnimState::loop);
        f.add("speed", &AnimState::speed);
        f.add("channels", &AnimState::channels);
    }
};

// Poses child transforms from channels, blending between two states. Names
// are resolved when it binds: a frame is sums over channels by index.
class PoseDriver {
public:
    // Rest poses of every transform the states name, under `root`.
    void bind(Transform& root, const std::vector<AnimState>& states);
    // Resolves the channels of `states` again (parts new since bind are bound at their pose now).
    void resolve(Transform& root, const std::vector<AnimState>& states);
    // `from` and `to` are indices into the states bound; -1 for none.
    void apply(const std::vector<AnimState>& states, int from, float fromTime, int to, float toTime, float weight);
    void reset();  // back to the rest pose

    enum class Motion : uint8_t { Sine, Curve, Hold };

private:
    struct Bound {
        std::string path;
        Ref<Transform> t;
        Vec3 restPos{0.f};
        Quat restRot{1.f, 0.f, 0.f, 0.f};
    };
    struct Channel {
        int part = -1;  // into bound_; -1: a part that is missing
        bool position = false;
        Motion motion = Motion::Hold;
    };
    std::vector<Bound> bound_;
    std::vector<std::vector<Channel>> channels_;  // per state, per channel
    // Per part, the offsets of the two states being sampled (kept between frames).
    std::vector<Vec3> rot0_, pos0_, rot1_, pos1_;
    int find(const std::string& path) const;
    void sample(const std::vector<AnimState>& states, int s, float time, std::vector<Vec3>& rot, std::vector<Vec3>& pos);
};

class Animator final : public Component {
public:
    std::vector<AnimParam> parameters;
    std::vector<AnimState> states;
    std::vector<AnimTransition> transitions;
    std::string defaultState;  // empty: the first state
    float speed = 1.f;
    template <class F>
    static void describe(F& f) {
        f.add("parameters", &Animator::parameters);
        f.add("states", &Animator::states);
        f.add("transitions", &Animator::transitions);
        f.add("defaultState", &Animator::defaultState);
        f.add("speed", &Animator::speed);
    }

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

    // Names resolved to indices when the animator binds (on creation). Edits
    // to states, transitions or parameters in place after that take effect on
    // rebind(); a change of their number rebinds by itself.
    void rebind();

    // Parameters. An unknown name logs once and does nothing.
    void setBool(const std::string& name, bool v);
    bool getBool(const std::string& name) const;
    void setInteger(const std::string& name, int v);
    int getInteger(const std::string& name) const;
    void setFloat(const std::string& name, float v);
    float getFloat(const std::string& name) const;
    // Stays set until a transition uses it.
    void setTrigger(const std::string& name);
    void resetTrigger(const std::string& name);
    // The same by index (parameterIndex: -1 when unknown, logged once), for
    // code that sets a parameter every frame.
    int parameterIndex(const std::string& name) const;
    void setBool(int index, bool v);
    void setInteger(int index, int v);
    void setFloat(int index, float v);
    void setTrigger(int index);
    bool getBool(int index) const;
    float getFloat(int index) const;

    const std::string& currentState() const;
    bool isInState(const std::string& name) const { return currentState() == name; }
    float stateTime() const { return time_; }
    float normalizedTime() const;
    bool inTransition() const { return blend_ < blendLength_; }
    int stateEntries(const std::string& name) const;  // how often entered (tests, tools)
    void play(const std::string& state);  // jump there now
    int stateIndex(const std::string& name) const;  // -1 when unknown
    int currentStateIndex() const { return current_; }
    void play(int state);

    // One step of `dt` game seconds (the animation system calls this).
    void step(float dt);

private:
    AnimParam* param(const std::string& name, AnimParamKind kind);
    const AnimParam* param(const std::string& name) const;
    AnimParam* param(int index, AnimParamKind kind);
    void bindNames();
    bool conditionsHold(size_t transition) const;
    void enter(int index, float blend);

    // A transition with its names resolved.
    struct Route {
        int from = -1;  // kAny, or a state index (-1: no such state)
        int to = -1;
        std::vector<int> params;    // per condition, the parameter it reads (-1: none)
        std::vector<int> triggers;  // parameters it uses up when it goes
    };
    static constexpr int kAny = -2;
    std::vector<Route> routes_;
    size_t boundSizes_[3] = {0, 0, 0};  // states, transitions, parameters at the last bind

    PoseDriver pose_;
    int current_ = -1, previous_ = -1;
    float time_ = 0.f, prevTime_ = 0.f;
    float blend_ = 0.f, blendLength_ = 0.f;
    std::vector<int> entries_;
    mutable std::vector<std::string> warned_;
    bool bound_ = false;
};

// Plays named clips once ("CrateExplodeAnim"), for simple scripted motion.
class Animation final : public Component {
public:
    std::vector<AnimState> clips;
    bool playOnEnable = false;
    template <class F>
    static void describe(F& f) {
        f.add("clips", &Animation::clips);
        f.add("playOnEnable", &Animation::playOnEnable);
    }
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    bool play(const std::string& name);  // false when there is no such clip
    void stop();
    bool isPlaying() const { return playing_ >= 0; }
    void step(float dt);

private:
    PoseDriver pose_;
    int playing_ = -1;
    float time_ = 0.f;
};

class AnimationSystem final : public System {
public:
    const char* systemName() const override { return "animation"; }
    int order() const override { return 20; }
    void afterRoutines() override;
};

namespace anim {
void registerModule();
}

}  // namespace eng
