/*
 * Drives the vehicle through a cycle: rotating turns it in place towards a corner, movingToPos
 * drives it there, and a stop routine brings it to rest and picks the next corner, which leads
 * back to rotating. The last corner goes to arrive() instead. update() tests and starts things,
 * while the waiting happens in the routines of VehicleScript, which hold the state at idle
 * meanwhile.
 */
#include "game/units/tracked_script.h"

#include "engine/core/runtime.h"
#include "game/core/game_manager_script.h"
#include "game/units/front_detector_script.h"

namespace brask {

void TrackedScript::update() {
    if (knocked) return;
    if (state == State::attacking) {
        attackStep();
        return;
    }
    eng::NavMeshAgent* a = agent.get();
    if (!a) return;
    if (state == State::rotating) {
        if (AngleToPathSteeringTargetTracked() > 0.7f) {
            RotateToDir();
            return;
        }
        // A turn that ends after arrival has nowhere left to drive.
        if (pathDistanceReached) {
            fadeMovingSound(1.3f);
            state = State::idle;
            return;
        }
        // Without a path, or with no mesh point near the corner, it does not set off but stops and
        // carries out its order afresh.
        if (a->hasPath() && meshPointNear(nextPathCorner(), 0.5f)) {
            a->release();
            if (eng::AudioSource* s = movingAS.get(); s && !s->isPlaying()) s->play();
            state = State::movingToPos;
        } else {
            fadeMovingSound(1.3f);
            StopAndThen("ExecuteOrder");
        }
        return;
    }
    if (state != State::movingToPos) return;
    if (!CheckPathDestinationNotOccupied()) {
        fadeMovingSound(1.3f);
        StopAndThen("ExecuteOrder");
        return;
    }
    const eng::Vec3 here = transform().position();
    // A corner inside another vehicle's cut-out moves the agent's destination off
    // it: coming to rest there counts as reaching the corner.
    const bool atMovedCorner = eng::math::distance(here, a->destination()) < a->stoppingDistance &&
                               eng::math::lengthSquared(a->velocity()) < 0.1f;
    // With a stopping distance of 2, a vehicle 1.5 from the corner has reached it; at 3 it drives
    // on unless it rests at the moved destination.
    if (eng::math::distance(here, nextPathCorner()) >= a->stoppingDistance && !atMovedCorner) return;
    // An intermediate corner: the motor keeps running through the stop.
    if (eng::math::distance(here, pathFinalDestination) > a->stoppingDistance) StopAndThen("NextPathCorner");
    else arrive(1.3f);
}

// With no agent the answer is 0, which reads as facing the right way.
float TrackedScript::AngleToPathSteeringTargetTracked() const {
    const eng::NavMeshAgent* a = agent.get();
    if (!a) return 0.f;
    eng::Vec3 forward = transform().forward();
    forward.y = 0.f;
    return eng::math::angle(forward, GetDirectionZeroY(a->destination()));
}

void TrackedScript::RotateToDir() {
    const float step = rotationSpeed * eng::Runtime::current().time().delta();
    // Towards the point the facing test measures: the agent's destination, which
    // is the corner unless the surfaces moved it.
    const eng::NavMeshAgent* a = agent.get();
    const eng::Vec3 to = a ? a->destination() : nextPathCorner();
    // The last argument lets the vector's length change by nothing, so this is a pure turn.
    const eng::Vec3 forward = eng::math::rotateTowards(transform().forward(), GetDirectionZeroY(to), step, 0.f);
    transform().setRotation(eng::math::lookRotation(forward, eng::math::kUp));
}

void TrackedScript::driveOnAfterPause() {
    eng::NavMeshAgent* a = agent.get();
    if (!a) return;
    // Within half a degree it drives straight on; otherwise the destination is set again first,
    // since the turn measures its angle to that point.
    if (AngleToPathSteeringTargetTracked() < 0.5f) {
        a->release();
        state = State::movingToPos;
    } else {
        a->setDestination(nextPathCorner());
        state = State::rotating;
    }
}

void TrackedScript::TrackHit(eng::Vec3 minePos) {
    // The track nearer the mine breaks: the first only when strictly nearer.
    if (damagedTracks.size() >= 2) {
        eng::SceneObject* first = damagedTracks[0].get();
        eng::SceneObject* second = damagedTracks[1].get();
        // A missing track counts as infinitely far, so the other one breaks; if both are missing,
        // nothing is shown.
        const auto dist = [&](const eng::SceneObject* g) {
            return g ? eng::math::distance(g->transform().position(), minePos) : eng::math::kInf;
        };
        eng::SceneObject* broken = dist(first) < dist(second) ? first : second;
        if (broken) broken->setActive(true);
    }
    // Set before the stop routine starts, so the flag already stands when that routine reaches
    // ExecuteOrder().
    canNotMove = true;
    fadeMovingSound(1.3f);
    StopMovingSettings(true);
    StopAndThen("ExecuteOrder");
    UnloadTroops();
}

}  // namespace brask
