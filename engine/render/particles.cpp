/*
 * Simulates particle effects on the CPU. A system joins its runtime's live list while enabled, and
 * the updater steps the current runtime's list by the frame time: existing particles age and move
 * first, then bursts and the steady rate add new ones. Systems that end during that pass have
 * their stop actions run only after it. Stepping does nothing until play() has reset the clock and
 * sorted the bursts, and the random draws come from a generator seeded per system at creation.
 */
#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"

namespace eng {

namespace {
// The particle systems of one runtime, and how many took a seed of their own.
struct ParticleState {
    RefList<ParticleSystem> live;
    uint32_t seedCounter = 0;
};

// An object outside a scene falls back to the global runtime. Enable and disable each look this up
// afresh, so both must arrive at the same runtime for the list entry to be removed.
Runtime& ownerRuntime(const Component& c) {
    if (Scene* s = c.sceneObject().scene()) return s->runtime();
    return rt();
}

// Expects a unit vector. Close to vertical, the cross product with up shrinks towards zero, so
// from |y| = 0.9 on the right axis is used instead.
Vec3 anyPerpendicular(const Vec3& d) {
    return std::fabs(d.y) < 0.9f ? math::normalizeSafe(glm::cross(d, math::kUp))
                                 : math::normalizeSafe(glm::cross(d, math::kRight));
}
}  // namespace

RefList<ParticleSystem>& ParticleUpdater::live(Runtime& r) { return r.state<ParticleState>().live; }

void ParticleSystem::onCreate() {
    Renderable::onCreate();
    // A seed of its own keeps visual randomness out of the game's one random
    // stream, while the same scene still plays the same way every run (counted
    // per runtime, so a second runtime in one process plays it the same too).
    uint32_t& counter = ownerRuntime(*this).state<ParticleState>().seedCounter;
    // A set randomSeed is used as it is. Otherwise the counter is multiplied by an odd constant
    // modulo 2^32, which gives distinct seeds until the counter wraps: 1 gives 2654435761, 2 gives
    // 1013904226.
    const uint32_t s = randomSeed != 0 ? static_cast<uint32_t>(randomSeed) : ++counter * 2654435761u;
    // Xorshift never leaves a state of zero, so zero is replaced.
    rng_ = s ? s : 1u;
}

void ParticleSystem::onEnable() {
    Renderable::onEnable();
    ParticleUpdater::live(ownerRuntime(*this)).add(this);
    if (playOnEnable) play();
}

void ParticleSystem::onDisable() {
    Renderable::onDisable();
    ParticleUpdater::live(ownerRuntime(*this)).remove(this);
}

float ParticleSystem::rand01() {
    // xorshift32
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // The low 24 bits fit a float exactly, and both 0 and 1 can come out.
    return static_cast<float>(rng_ & 0xFFFFFFu) / static_cast<float>(0xFFFFFF);
}

// Restarts from an empty effect but leaves rng_ alone, so a replay draws different numbers.
void ParticleSystem::play() {
    particles_.clear();
    time_ = 0.f;
    emitDebt_ = 0.f;
    nextBurst_ = 0;
    playing_ = true;
    emitting_ = true;
    // simulate() walks the bursts with an index that only moves forward, so they must be in time
    // order.
    std::stable_sort(bursts.begin(), bursts.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    // Bursts at time 0 come out at once, so a just-played effect is alive and visible.
    simulate(0.f);
}

// Leaves playing_ set, so the particles already out go on ageing in simulate().
void ParticleSystem::stop(bool clearToo) {
    emitting_ = false;
    if (clearToo) particles_.clear();
}

void ParticleSystem::clear() { particles_.clear(); }

void ParticleSystem::emit(int count) {
    for (int i = 0; i < count; ++i) spawn();
}

void ParticleSystem::spawn() {
    // At the cap the request is dropped, not queued; a negative maxParticles counts as zero.
    if (static_cast<int>(particles_.size()) >= std::max(maxParticles, 0)) return;
    Particle p;
    const Vec3 dir = math::normalizeSafe(direction) == Vec3(0.f) ? math::kUp : math::normalizeSafe(direction);
    Vec3 v, offset(0.f);
    switch (shape) {
        case EmitShape::Point: v = dir; break;
        case EmitShape::Sphere:
        case EmitShape::Hemisphere: {
            // Uniform on the sphere from two draws.
            const float z = rand01() * 2.f - 1.f, a = rand01() * 6.2831853f;
            const float r = std::sqrt(std::max(0.f, 1.f - z * z));
            v = Vec3(r * std::cos(a), z, r * std::sin(a));
            if (shape == EmitShape::Hemisphere && glm::dot(v, dir) < 0.f) v = -v;
            offset = v * radius * rand01();
            break;
        }
        case EmitShape::Cone: {
            // The square root spreads directions evenly over the cone's disc instead of crowding
            // the axis: a draw of 0.25 gives half of coneAngle, which is measured from the axis.
            const float ang = coneAngle * math::kDeg2Rad * std::sqrt(rand01());
            const float a = rand01() * 6.2831853f;
            const Vec3 u = anyPerpendicular(dir), w = glm::cross(dir, u);
            v = dir * std::cos(ang) + (u * std::cos(a) + w * std::sin(a)) * std::sin(ang);
            const float rr = radius * std::sqrt(rand01());
            // Reuses the angle a, so a particle starts on the side it leans towards.
            offset = (u * std::cos(a) + w * std::sin(a)) * rr;
            break;
        }
    }
    p.velocity = v * range(startSpeed);
    p.position = offset;
    // Converted once at birth, so moving the object later leaves these particles behind.
    if (worldSpace) {
        const Transform& t = transform();
        p.position = t.transformPoint(offset);
        p.velocity = t.transformDirection(p.velocity);
    }
    p.lifetime = std::max(range(startLifetime), 1e-3f);
    p.size = range(startSize);
    p.rotation = range(startRotation);
    p.spin = range(rotationSpeed);
    p.color = Color::lerp(startColor, startColor2, rand01());
    particles_.push_back(p);
}

// True only on the step where the system goes from alive to finished, which is the updater's cue
// for the stop action.
bool ParticleSystem::simulate(float dt) {
    if (!playing_) return false;
    const bool wasAlive = isAlive();
    // Age and move what is there.
    const float g = -9.81f * gravity;
    // Clamped at zero so that strong drag stops a particle rather than reversing it: drag 20 over
    // 0.1 s would give -1.
    const float keep = drag > 0.f ? std::max(0.f, 1.f - drag * dt) : 1.f;
    Vec3 gravityDir(0.f, g, 0.f);
    // Local particles need gravity in local axes to keep falling down in the world when the object
    // is rotated.
    if (!worldSpace) gravityDir = transform().inverseTransformDirection(gravityDir);
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity = p.velocity * keep + gravityDir * dt;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.age >= p.lifetime; }),
                     particles_.end());
    // Emit for the time just passed.
    if (emitting_) {
        const float from = time_;
        time_ += dt;
        const float len = std::max(duration, 1e-3f);
        while (nextBurst_ < bursts.size() && bursts[nextBurst_].time <= time_ + 1e-6f) {
            emit(bursts[nextBurst_].count);
            ++nextBurst_;
        }
        if (rateOverTime > 0.f) {
            // Fractions carry over between steps: 20 per second at 0.02 s adds 0.4, so the third
            // step spawns one and keeps 0.2. The clamp to len stops time past the end from adding
            // particles.
            emitDebt_ += rateOverTime * (std::min(time_, len) - std::min(from, len));
            while (emitDebt_ >= 1.f) {
                spawn();
                emitDebt_ -= 1.f;
            }
        }
        if (time_ >= len) {
            if (loop) {
                time_ = std::fmod(time_, len);
                nextBurst_ = 0;
                // Catches up on the new cycle's start: with len 1, a step from 0.9 to 1.2 wraps to
                // 0.2 and fires bursts at 0 and 0.1 now.
                while (nextBurst_ < bursts.size() && bursts[nextBurst_].time < time_) {
                    emit(bursts[nextBurst_].count);
                    ++nextBurst_;
                }
            } else {
                emitting_ = false;
            }
        }
    }
    if (wasAlive && !isAlive()) {
        playing_ = false;
        return true;
    }
    if (!isAlive()) playing_ = false;
    return false;
}

void ParticleSystem::runStopAction() {
    switch (stopAction) {
        case ParticleStopAction::None: break;
        case ParticleStopAction::Disable: sceneObject().setActive(false); break;
        case ParticleStopAction::Destroy: destroy(&sceneObject()); break;
        case ParticleStopAction::Callback: {
            // Listeners may add or remove components, so the calls go through a copied list of
            // references.
            std::vector<Ref<Component>> comps;
            for (auto& c : sceneObject().components()) comps.push_back(Ref<Component>(c.get()));
            for (auto& r : comps)
                if (auto* l = dynamic_cast<ParticleStopListener*>(r.get())) l->onParticlesFinished();
            break;
        }
    }
}

void ParticleUpdater::afterRoutines() {
    if (!Runtime::exists()) return;
    const float dt = eng::deltaTime();
    // A system freed meanwhile reads as gone and is passed over.
    stopped_.clear();
    live(rt()).forEach([&](ParticleSystem* p) {
        if (p->isLive() && p->simulate(dt)) stopped_.push_back(Ref<ParticleSystem>(p));
    });
    // Run after the walk because a stop action can disable or destroy objects, which changes the
    // live list.
    for (auto& r : stopped_)
        if (ParticleSystem* p = r.get()) p->runStopAction();
}

}  // namespace eng
