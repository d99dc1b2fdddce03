/*
 * Gives components their link to the owning scene object: names for logs, the enable and disable
 * steps, and routines handed to the current runtime's scheduler with this component as owner.
 */
#include "engine/core/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/services/log.h"

namespace eng {

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
const std::string& Component::objectName() const { return owner_->name(); }

// Demangles and keeps what follows the last ::, so eng::Spinner reads as Spinner; free releases
// the buffer __cxa_demangle allocates.
std::string Component::typeName() const {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status),
                                             std::free);
    std::string n = status == 0 && d ? d.get() : typeid(*this).name();
    auto pos = n.rfind("::");
    return pos == std::string::npos ? n : n.substr(pos + 2);
}

bool Component::isLive() const { return enabled_ && owner_ && owner_->activeWithParents(); }

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Outside a loaded scene only the flag changes and no hook runs.
    if (!owner_ || !owner_->scene() || !owner_->scene()->loaded) return;
    CurrentRuntimeScope use(owner_->scene()->runtime());
    owner_->scene()->runtime().phasesChanged(this);
    if (on) {
        if (created_ && !enabledCalled_ && !destroyRequested_ && owner_->activeWithParents()) {
            // Set before the call, so that a component disabling itself inside onEnable still gets
            // onDisable.
            enabledCalled_ = true;
            onEnable();
        }
    } else if (enabledCalled_) {
        enabledCalled_ = false;
        onDisable();
    }
}

RoutineHandle Component::startRoutine(Routine r) {
    // The enabled flag isn't tested: a disabled component on an active object can still start
    // routines.
    if (!owner_ || !owner_->activeWithParents() || destroyRequested_) {
        log::error("a routine can't be started on " + describe() + ": its object is inactive");
        return {};
    }
    return Runtime::current().routines().start(this, std::move(r));
}

void Component::stopRoutine(const RoutineHandle& h) { Runtime::current().routines().stop(h); }

void Component::stopAllRoutines() {
    if (Runtime::exists()) Runtime::current().routines().stopAll(this);
}

}  // namespace eng
