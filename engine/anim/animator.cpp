/*
 * Poses the parts of an object from authored states. Each enabled Animator or Animation puts
 * itself on its runtime's list, and AnimationSystem steps the live ones. An Animator advances its
 * clocks, takes at most one transition and then hands the pose to its PoseDriver; an Animation
 * plays one clip through the same kind of driver. The driver writes offsets from a rest pose it
 * captured on binding, so onCreate has to bind before any step. Names are turned into indices at
 * binding, and an Animator does this again when the number of its states, transitions or
 * parameters changes.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/ref_list.h"
#include "engine/core/runtime.h"
#include "engine/scene/fields.h"
#include "engine/services/log.h"

namespace eng {

namespace {
// The enabled animators and animations of one runtime.
struct AnimLists {
    RefList<Animator> animators;
    RefList<Animation> animations;
};
RefList<Animator>& animators(Runtime& r) { return r.state<AnimLists>().animators; }
RefList<Animation>& animations(Runtime& r) { return r.state<AnimLists>().animations; }
Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}

// Time within a state: wraps for loops, holds at the end otherwise.
float localTime(const AnimState& s, float t) {
    // Also keeps fmod from dividing by zero. At length 2, time 5 reads 1 in a loop and 2
    // otherwise.
    if (s.length <= 0.f) return 0.f;
    return s.loop ? std::fmod(t, s.length) : std::min(t, s.length);
}
}  // namespace

// ---- poses ----------------------------------------------------------------

void PoseDriver::bind(Transform& root, const std::vector<AnimState>& states) {
    // Emptying the list makes resolve() capture every rest pose afresh. Only bind() does so, as
    // later the parts hold animated poses.
    bound_.clear();
    resolve(root, states);
}

int PoseDriver::find(const std::string& path) const {
    for (size_t i = 0; i < bound_.size(); ++i)
        if (bound_[i].path == path) return static_cast<int>(i);
    return -1;
}

// Rebuilds the channel tables but keeps the parts already bound, with their rest poses. Capturing
// them again in the middle of an animation would take the current pose as rest, and the offsets
// would add up. All states share one entry per path.
void PoseDriver::resolve(Transform& root, const std::vector<AnimState>& states) {
    channels_.assign(states.size(), {});
    for (size_t si = 0; si < states.size(); ++si) {
        const AnimState& s = states[si];
        for (const PoseChannel& c : s.channels) {
            int part = find(c.path);
            if (part < 0) {
                Transform* t = c.path.empty() ? &root : root.find(c.path);
                if (!t) {
                    log::warn("animation: " + root.sceneObject().name() + " has no part \"" + c.path + "\" (state " + s.name + ")");
                } else {
                    part = static_cast<int>(bound_.size());
                    bound_.push_back(Bound{c.path, Ref<Transform>(t), t->localPosition(), t->localRotation()});
                }
            }
            // Any other word counts as a hold, and any property but "position" as a rotation.
            const Motion m = c.motion == "sine" ? Motion::Sine : c.motion == "curve" ? Motion::Curve : Motion::Hold;
            // A channel whose part is missing is still stored, with part -1, so that the table
            // stays in step with the authored list that sample() walks by the same index.
            channels_[si].push_back(Channel{part, c.property == "position", m});
        }
    }
    rot0_.assign(bound_.size(), Vec3(0.f));
    pos0_.assign(bound_.size(), Vec3(0.f));
    rot1_.assign(bound_.size(), Vec3(0.f));
    pos1_.assign(bound_.size(), Vec3(0.f));
}

void PoseDriver::reset() {
    for (Bound& b : bound_)
        if (Transform* t = b.t.get()) {
            t->setLocalPosition(b.restPos);
            t->setLocalRotation(b.restRot);
        }
}

// Fills rot and pos with one state's offsets for each part, the rotation still as Euler angles.
// State -1, or one out of range, gives zeros, which is the rest pose.
void PoseDriver::sample(const std::vector<AnimState>& states, int si, float time, std::vector<Vec3>& rot,
                        std::vector<Vec3>& pos) {
    std::fill(rot.begin(), rot.end(), Vec3(0.f));
    std::fill(pos.begin(), pos.end(), Vec3(0.f));
    if (si < 0 || static_cast<size_t>(si) >= channels_.size()) return;
    const AnimState& s = states[static_cast<size_t>(si)];
    const std::vector<Channel>& chans = channels_[static_cast<size_t>(si)];
    const float lt = localTime(s, time);
    // Each part sums its channels in authored order.
    for (size_t i = 0; i < chans.size() && i < s.channels.size(); ++i) {
        const Channel& ch = chans[i];
        if (ch.part < 0) continue;
        const PoseChannel& c = s.channels[i];
        float m = 1.f;
        // The frequency is in cycles per unit of time and the phase in cycles: frequency 2 at time
        // 0.125 with phase 0 gives the sine of a quarter turn, 1. A hold keeps m at 1.
        if (ch.motion == Motion::Sine) m = std::sin(6.2831853f * (c.frequency * lt + c.phase));
        else if (ch.motion == Motion::Curve) m = c.curve.evaluate(s.length > 0.f ? lt / s.length : 0.f);
        const Vec3 v = c.offset + c.amplitude * m;
        (ch.position ? pos : rot)[static_cast<size_t>(ch.part)] += v;
    }
}

void PoseDriver::apply(const std::vector<AnimState>& states, int from, float fromTime, int to, float toTime,
                       float weight) {
    // Each bound part: its offsets in the two states (rest where a state says nothing), blended.
    const float w = math::clamp01(weight);
    // At full weight the state being left has no part in the pose, so its sampling is skipped.
    const bool blend = w < 1.f;
    if (blend) sample(states, from, fromTime, rot0_, pos0_);
    else {
        std::fill(rot0_.begin(), rot0_.end(), Vec3(0.f));
        std::fill(pos0_.begin(), pos0_.end(), Vec3(0.f));
    }
    sample(states, to, toTime, rot1_, pos1_);
    for (size_t i = 0; i < bound_.size(); ++i) {
        Transform* t = bound_[i].t.get();
        if (!t) continue;
        Quat q;
        if (blend) q = math::slerp(math::fromEuler(rot0_[i]), math::fromEuler(rot1_[i]), w);
        else q = rot1_[i] == Vec3(0.f) ? Quat(1.f, 0.f, 0.f, 0.f) : math::fromEuler(rot1_[i]);  // all the way there
        // The rotation offset turns the part about its own rest axes, while the position offset
        // runs along the parent's axes. Both start from rest, so nothing builds up from step to
        // step.
        t->setLocalPositionAndRotation(bound_[i].restPos + pos0_[i] + (pos1_[i] - pos0_[i]) * w, bound_[i].restRot * q);
    }
}

// ---- animator -------------------------------------------------------------

void Animator::onCreate() {
    pose_.bind(transform(), states);
    bindNames();
    bound_ = true;
    // enter() counts entries in this vector, so it has to be sized first.
    entries_.assign(states.size(), 0);
    const int first = defaultState.empty() ? 0 : stateIndex(defaultState);
    if (!defaultState.empty() && first < 0) log::error(Component::describe() + ": no state \"" + defaultState + "\"");
    // An unknown default state is reported above, and state 0 is entered instead.
    if (!states.empty()) enter(std::max(first, 0), 0.f);
}

// Turns the names in the transitions into indices so that step() compares only numbers. "Any" as
// the source stands for every state, and a target not found becomes -1, which step() passes over.
void Animator::bindNames() {
    routes_.clear();
    routes_.reserve(transitions.size());
    for (const AnimTransition& t : transitions) {
        Route r;
        r.from = t.from == "Any" ? kAny : stateIndex(t.from);
        r.to = stateIndex(t.to);
        for (const AnimCondition& c : t.conditions) {
            int last = -1;  // a name given twice reads the last
            for (size_t i = 0; i < parameters.size(); ++i)
                if (parameters[i].name == c.param) {
                    last = static_cast<int>(i);
                    if (parameters[i].kind == AnimParamKind::Trigger) r.triggers.push_back(static_cast<int>(i));
                }
            r.params.push_back(last);
        }
        routes_.push_back(std::move(r));
    }
    // step() compares these counts to see when to bind again. An edit that keeps all three counts
    // does not set that off.
    boundSizes_[0] = states.size();
    boundSizes_[1] = transitions.size();
    boundSizes_[2] = parameters.size();
}

// Uses resolve(), not bind(), to keep the rest poses, and resize, not assign, to keep the entry
// counts of the states that remain.
void Animator::rebind() {
    if (bound_) pose_.resolve(transform(), states);
    entries_.resize(states.size(), 0);
    bindNames();
}

void Animator::onEnable() { animators(ownerRuntime(*this)).add(this); }
void Animator::onDisable() { animators(ownerRuntime(*this)).remove(this); }

// Returns the first parameter of that name. A missing name is warned about once per animator, so a
// call made every frame doesn't flood the log.
const AnimParam* Animator::param(const std::string& name) const {
    for (const AnimParam& p : parameters)
        if (p.name == name) return &p;
    if (std::find(warned_.begin(), warned_.end(), name) == warned_.end()) {
        warned_.push_back(name);
        log::warn("animation: " + sceneObject().name() + " has no parameter \"" + name + "\"");
    }
    return nullptr;
}

AnimParam* Animator::param(const std::string& name, AnimParamKind kind) {
    auto* p = const_cast<AnimParam*>(static_cast<const Animator*>(this)->param(name));
    if (p && p->kind != kind) {
        log::warn("animation: " + sceneObject().name() + ": parameter \"" + name + "\" is of another kind");
        return nullptr;
    }
    return p;
}

// Gives the index for the setters and getters that take an int, which saves the search by name. It
// holds only while the parameters keep their order.
int Animator::parameterIndex(const std::string& name) const {
    const AnimParam* p = param(name);
    return p ? static_cast<int>(p - parameters.data()) : -1;
}

AnimParam* Animator::param(int index, AnimParamKind kind) {
    if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return nullptr;
    AnimParam& p = parameters[static_cast<size_t>(index)];
    return p.kind == kind ? &p : nullptr;
}

void Animator::setBool(int i, bool v) {
    if (AnimParam* p = param(i, AnimParamKind::Bool)) p->value = v ? 1.f : 0.f;
}
void Animator::setInteger(int i, int v) {
    if (AnimParam* p = param(i, AnimParamKind::Int)) p->value = static_cast<float>(v);
}
void Animator::setFloat(int i, float v) {
    // A NaN would fail both Greater and Less, and an infinity would pass one of them whatever the
    // threshold, so values that aren't finite are stored as 0.
    if (AnimParam* p = param(i, AnimParamKind::Float)) p->value = std::isfinite(v) ? v : 0.f;
}
void Animator::setTrigger(int i) {
    if (AnimParam* p = param(i, AnimParamKind::Trigger)) p->value = 1.f;
}
bool Animator::getBool(int i) const {
    return i >= 0 && static_cast<size_t>(i) < parameters.size() && parameters[static_cast<size_t>(i)].value != 0.f;
}
float Animator::getFloat(int i) const {
    return i >= 0 && static_cast<size_t>(i) < parameters.size() ? parameters[static_cast<size_t>(i)].value : 0.f;
}

void Animator::setBool(const std::string& n, bool v) {
    if (AnimParam* p = param(n, AnimParamKind::Bool)) p->value = v ? 1.f : 0.f;
}
bool Animator::getBool(const std::string& n) const {
    const AnimParam* p = param(n);
    return p && p->value != 0.f;
}
void Animator::setInteger(const std::string& n, int v) {
    if (AnimParam* p = param(n, AnimParamKind::Int)) p->value = static_cast<float>(v);
}
int Animator::getInteger(const std::string& n) const {
    const AnimParam* p = param(n);
    return p ? static_cast<int>(std::lround(p->value)) : 0;
}
void Animator::setFloat(const std::string& n, float v) {
    if (AnimParam* p = param(n, AnimParamKind::Float)) p->value = std::isfinite(v) ? v : 0.f;
}
float Animator::getFloat(const std::string& n) const {
    const AnimParam* p = param(n);
    return p ? p->value : 0.f;
}
void Animator::setTrigger(const std::string& n) {
    if (AnimParam* p = param(n, AnimParamKind::Trigger)) p->value = 1.f;
}
void Animator::resetTrigger(const std::string& n) {
    if (AnimParam* p = param(n, AnimParamKind::Trigger)) p->value = 0.f;
}

const std::string& Animator::currentState() const {
    static const std::string none;
    return current_ >= 0 && current_ < static_cast<int>(states.size()) ? states[static_cast<size_t>(current_)].name : none;
}

// Not wrapped for loops: at length 2, time 5 gives 2.5. A state with no length counts as finished,
// 1.
float Animator::normalizedTime() const {
    if (current_ < 0) return 0.f;
    const AnimState& s = states[static_cast<size_t>(current_)];
    return s.length > 0.f ? time_ / s.length : 1.f;
}

int Animator::stateEntries(const std::string& name) const {
    const int i = stateIndex(name);
    return i >= 0 && static_cast<size_t>(i) < entries_.size() ? entries_[static_cast<size_t>(i)] : 0;
}

int Animator::stateIndex(const std::string& name) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

void Animator::play(const std::string& state) {
    const int i = stateIndex(state);
    if (i < 0) {
        log::warn("animation: " + sceneObject().name() + " has no state \"" + state + "\"");
        return;
    }
    enter(i, 0.f);
}

void Animator::play(int state) {
    if (state >= 0 && static_cast<size_t>(state) < states.size()) enter(state, 0.f);
}

// The state being left is kept with its clock so that step() can fade it out. Called in the middle
// of a blend, this drops the oldest of the three states, and the fade starts from the pose of the
// current one alone. With no state before, the blend length is 0.
void Animator::enter(int index, float blend) {
    previous_ = current_;
    prevTime_ = time_;
    current_ = index;
    time_ = 0.f;
    blend_ = 0.f;
    blendLength_ = previous_ >= 0 ? std::max(blend, 0.f) : 0.f;
    if (static_cast<size_t>(index) < entries_.size()) ++entries_[static_cast<size_t>(index)];
}

bool Animator::conditionsHold(size_t transition) const {
    const AnimTransition& t = transitions[transition];
    const Route& r = routes_[transition];
    for (size_t i = 0; i < t.conditions.size(); ++i) {
        const AnimCondition& c = t.conditions[i];
        const int pi = i < r.params.size() ? r.params[i] : -1;
        // A condition on an unknown parameter never holds.
        if (pi < 0) return false;
        const float v = parameters[static_cast<size_t>(pi)].value;
        switch (c.mode) {
            case AnimConditionMode::If: if (v == 0.f) return false; break;
            case AnimConditionMode::IfNot: if (v != 0.f) return false; break;
            case AnimConditionMode::Greater: if (!(v > c.threshold)) return false; break;
            case AnimConditionMode::Less: if (!(v < c.threshold)) return false; break;
            case AnimConditionMode::Equals: if (v != c.threshold) return false; break;
            case AnimConditionMode::NotEqual: if (v == c.threshold) return false; break;
        }
    }
    return true;
}

void Animator::step(float dt) {
    if (current_ < 0 || states.empty()) return;
    if (boundSizes_[0] != states.size() || boundSizes_[1] != transitions.size() || boundSizes_[2] != parameters.size())
        rebind();
    // Playback is scaled by the animator's speed and the state's, but a blend runs on plain time.
    // With dt 0.1, speed 4 and state speed 0.5, time_ gains 0.2 and blend_ 0.1.
    const float k = dt * speed;
    const AnimState& cur = states[static_cast<size_t>(current_)];
    time_ += k * cur.speed;
    prevTime_ += k * (previous_ >= 0 ? states[static_cast<size_t>(previous_)].speed : 1.f);
    blend_ += dt;

    // The first transition that may go, in authored order, goes.
    for (size_t i = 0; i < routes_.size(); ++i) {
        const Route& r = routes_[i];
        if (r.from != kAny && r.from != current_) continue;
        const AnimTransition& t = transitions[i];
        if (r.to < 0 || (r.to == current_ && !t.canTransitionToSelf)) continue;
        // A negative exit time means no wait. At 0.8 and length 2 the state must have run to 1.6;
        // in a loop, 2 means two full rounds because the time isn't wrapped.
        if (t.exitTime >= 0.f && normalizedTime() < t.exitTime) continue;
        if (!conditionsHold(i)) continue;
        // A trigger is used up by the transition it fires.
        for (int p : r.triggers) parameters[static_cast<size_t>(p)].value = 0.f;
        enter(r.to, t.duration);
        break;
    }

    if (inTransition() && previous_ >= 0)
        pose_.apply(states, previous_, prevTime_, current_, time_, blend_ / blendLength_);
    else
        pose_.apply(states, -1, 0.f, current_, time_, 1.f);
}

// ---- simple clips ---------------------------------------------------------

void Animation::onCreate() { pose_.bind(transform(), clips); }

void Animation::onEnable() {
    animations(ownerRuntime(*this)).add(this);
    if (playOnEnable && !clips.empty()) play(clips.front().name);
}

void Animation::onDisable() { animations(ownerRuntime(*this)).remove(this); }

bool Animation::play(const std::string& name) {
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name == name) {
            playing_ = static_cast<int>(i);
            time_ = 0.f;
            // Sets the first pose at once, so the object doesn't show its old pose until the next
            // step.
            pose_.apply(clips, -1, 0.f, static_cast<int>(i), 0.f, 1.f);
            return true;
        }
    log::warn("animation: " + sceneObject().name() + " has no clip \"" + name + "\"");
    return false;
}

void Animation::stop() { playing_ = -1; }

void Animation::step(float dt) {
    if (playing_ < 0) return;
    const AnimState& c = clips[static_cast<size_t>(playing_)];
    time_ += dt * c.speed;
    // The pose is set before the end test, so a clip of length 1 that reaches 1.03 is shown at
    // exactly 1 before it stops.
    pose_.apply(clips, -1, 0.f, playing_, time_, 1.f);
    if (!c.loop && time_ >= c.length) playing_ = -1;  // the last pose stays
}

void AnimationSystem::afterRoutines() {
    if (!Runtime::exists()) return;
    const float dt = eng::deltaTime();
    // Animators go first, so where an Animator and an Animation move the same part, the
    // Animation's pose stays.
    animators(rt()).forEach([dt](Animator* a) {
        if (a->isLive()) a->step(dt);
    });
    animations(rt()).forEach([dt](Animation* a) {
        if (a->isLive()) a->step(dt);
    });
}

namespace anim {

void registerModule() {
    static bool done = false;
    if (done) return;
    done = true;
    registerEnum<AnimParamKind>("AnimParamKind", {{"Bool", AnimParamKind::Bool},
                                                  {"Int", AnimParamKind::Int},
                                                  {"Float", AnimParamKind::Float},
                                                  {"Trigger", AnimParamKind::Trigger}});
    registerEnum<AnimConditionMode>("AnimConditionMode", {{"If", AnimConditionMode::If},
                                                          {"IfNot", AnimConditionMode::IfNot},
                                                          {"Greater", AnimConditionMode::Greater},
                                                          {"Less", AnimConditionMode::Less},
                                                          {"Equals", AnimConditionMode::Equals},
                                                          {"NotEqual", AnimConditionMode::NotEqual}});
    registerStruct<AnimParam>("AnimParam");
    registerStruct<AnimCondition>("AnimCondition");
    registerStruct<AnimTransition>("AnimTransition");
    registerStruct<PoseChannel>("PoseChannel");
    registerStruct<AnimState>("AnimState");
    auto& r = componentRegistry();
    r.add<Animator>("Animator");
    r.add<Animation>("Animation");
    // The installer adds a system of its own to each runtime it is run for.
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup&) { rt.addSystem(std::make_shared<AnimationSystem>()); });
}

}  // namespace anim

}  // namespace eng
