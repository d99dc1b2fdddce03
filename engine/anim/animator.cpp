#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/scene/fields.h"
#include "engine/services/log.h"
#include "engine/ui/ref_list.h"

namespace eng {

namespace {
RefList<Animator>& animators(const Runtime& r) {
    thread_local std::map<const Runtime*, RefList<Animator>> lists;
    return lists[&r];
}
RefList<Animation>& animations(const Runtime& r) {
    thread_local std::map<const Runtime*, RefList<Animation>> lists;
    return lists[&r];
}
const Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}

Vec3 channelValue(const PoseChannel& c, float t, float length) {
    float m = 1.f;
    if (c.motion == "sine") m = std::sin(6.2831853f * (c.frequency * t + c.phase));
    else if (c.motion == "curve") m = c.curve.evaluate(length > 0.f ? t / length : 0.f);
    return c.offset + c.amplitude * m;
}

// Time within a state: wraps for loops, holds at the end otherwise.
float localTime(const AnimState& s, float t) {
    if (s.length <= 0.f) return 0.f;
    return s.loop ? std::fmod(t, s.length) : std::min(t, s.length);
}
}  // namespace

// ---- poses ----------------------------------------------------------------

void PoseDriver::bind(Transform& root, const std::vector<AnimState>& states) {
    bound_.clear();
    for (const AnimState& s : states)
        for (const PoseChannel& c : s.channels) {
            if (find(c.path)) continue;
            Transform* t = c.path.empty() ? &root : root.find(c.path);
            if (!t) {
                log::warn("animation: " + root.sceneObject().name() + " has no part \"" + c.path + "\" (state " + s.name + ")");
                continue;
            }
            bound_.push_back(Bound{c.path, Ref<Transform>(t), t->localPosition(), t->localRotation()});
        }
}

PoseDriver::Bound* PoseDriver::find(const std::string& path) {
    for (Bound& b : bound_)
        if (b.path == path) return &b;
    return nullptr;
}

void PoseDriver::reset() {
    for (Bound& b : bound_)
        if (Transform* t = b.t.get()) {
            t->setLocalPosition(b.restPos);
            t->setLocalRotation(b.restRot);
        }
}

void PoseDriver::apply(const AnimState* from, float fromTime, const AnimState* to, float toTime, float weight) {
    // Each bound part: its offsets in the two states (rest where a state says nothing), blended.
    for (Bound& b : bound_) {
        Transform* t = b.t.get();
        if (!t) continue;
        auto sample = [&](const AnimState* s, float time, Vec3& rot, Vec3& pos) {
            rot = Vec3(0.f);
            pos = Vec3(0.f);
            if (!s) return;
            const float lt = localTime(*s, time);
            for (const PoseChannel& c : s->channels) {
                if (c.path != b.path) continue;
                if (c.property == "position") pos += channelValue(c, lt, s->length);
                else rot += channelValue(c, lt, s->length);
            }
        };
        Vec3 r0, p0, r1, p1;
        sample(from, fromTime, r0, p0);
        sample(to, toTime, r1, p1);
        const float w = math::clamp01(weight);
        const Quat q = math::slerp(math::fromEuler(r0), math::fromEuler(r1), w);
        t->setLocalRotation(b.restRot * q);
        t->setLocalPosition(b.restPos + p0 + (p1 - p0) * w);
    }
}

// ---- animator -------------------------------------------------------------

void Animator::onCreate() {
    pose_.bind(transform(), states);
    bound_ = true;
    entries_.assign(states.size(), 0);
    const int first = defaultState.empty() ? 0 : stateIndex(defaultState);
    if (!defaultState.empty() && first < 0) log::error(Component::describe() + ": no state \"" + defaultState + "\"");
    if (!states.empty()) enter(std::max(first, 0), 0.f);
}

void Animator::onEnable() { animators(ownerRuntime(*this)).add(this); }
void Animator::onDisable() { animators(ownerRuntime(*this)).remove(this); }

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

void Animator::enter(int index, float blend) {
    previous_ = current_;
    prevTime_ = time_;
    current_ = index;
    time_ = 0.f;
    blend_ = 0.f;
    blendLength_ = previous_ >= 0 ? std::max(blend, 0.f) : 0.f;
    if (static_cast<size_t>(index) < entries_.size()) ++entries_[static_cast<size_t>(index)];
}

bool Animator::conditionsHold(const AnimTransition& t) const {
    for (const AnimCondition& c : t.conditions) {
        const AnimParam* p = nullptr;
        for (const AnimParam& q : parameters)
            if (q.name == c.param) p = &q;
        if (!p) return false;
        const float v = p->value;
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
    const float k = dt * speed;
    const AnimState& cur = states[static_cast<size_t>(current_)];
    time_ += k * cur.speed;
    prevTime_ += k * (previous_ >= 0 ? states[static_cast<size_t>(previous_)].speed : 1.f);
    blend_ += dt;

    // The first transition that may go, in authored order, goes.
    for (const AnimTransition& t : transitions) {
        const bool fromHere = t.from == "Any" || t.from == cur.name;
        if (!fromHere) continue;
        const int to = stateIndex(t.to);
        if (to < 0 || (to == current_ && !t.canTransitionToSelf)) continue;
        if (t.exitTime >= 0.f && normalizedTime() < t.exitTime) continue;
        if (!conditionsHold(t)) continue;
        // A trigger is used up by the transition it fires.
        for (const AnimCondition& c : t.conditions)
            for (AnimParam& p : parameters)
                if (p.name == c.param && p.kind == AnimParamKind::Trigger) p.value = 0.f;
        enter(to, t.duration);
        break;
    }

    const AnimState& now = states[static_cast<size_t>(current_)];
    if (inTransition() && previous_ >= 0)
        pose_.apply(&states[static_cast<size_t>(previous_)], prevTime_, &now, time_, blend_ / blendLength_);
    else
        pose_.apply(nullptr, 0.f, &now, time_, 1.f);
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
            pose_.apply(nullptr, 0.f, &clips[i], 0.f, 1.f);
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
    pose_.apply(nullptr, 0.f, &c, time_, 1.f);
    if (!c.loop && time_ >= c.length) playing_ = -1;  // the last pose stays
}

void AnimationSystem::afterRoutines() {
    if (!Runtime::exists()) return;
    const float dt = eng::deltaTime();
    for (Animator* a : animators(rt()).live())
        if (a->isActiveAndEnabled()) a->step(dt);
    for (Animation* a : animations(rt()).live())
        if (a->isActiveAndEnabled()) a->step(dt);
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
    addRuntimeInstaller([](Runtime& rt, const RuntimeSetup&) { rt.addSystem(std::make_shared<AnimationSystem>()); });
}

}  // namespace anim

}  // namespace eng
