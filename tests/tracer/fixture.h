#pragma once
// A headless runtime with an empty scene, stepped frame by frame, and the log
// lines written meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/math/random.h"
#include "engine/scene/fields.h"
#include "engine/services/log.h"
#include "game/core/register.h"
#include "game/effects/register.h"
#include "game/tracer/register.h"
#include "game/tracer/tracer_renderer.h"

namespace brask::testing {

class Frames : public ::testing::Test {
protected:
    Frames() {
        static const bool registered = [] {
            registerGameTypes();  // the demo scene uses engine types too
            return true;
        }();
        (void)registered;
        eng::log::setQuiet(true);
        sink_ = eng::log::addSink([this](eng::log::Level level, std::string_view line) {
            if (level != eng::log::Level::Info) problems.emplace_back(line);
        });
        eng::Random::seed(7);
        scene = &rt.resetEmptyScene("tracer-test");
    }
    ~Frames() override {
        eng::log::removeSink(sink_);
        eng::log::setQuiet(false);
    }

    void frame(float dt) { rt.step(dt); }
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) rt.step(dt);
    }
    double now() const { return rt.time().time; }

    // A tracer of type T with its renderer on a new object.
    template <class T>
    T* makeTracer(const std::string& name = "Tracer", eng::Color color = eng::Color(1.f, 1.f, 1.f, 1.f)) {
        eng::SceneObject* go = scene->createObject(name);
        auto* r = go->addComponent<tracer::TracerRenderer>();
        r->color = color;
        return go->addComponent<T>();
    }

    // Sets an authored field the way a scene file does, private ones included.
    template <class V>
    static void setField(eng::Component& c, const std::string& type, const std::string& field, V value) {
        const eng::ComponentType* t = eng::componentRegistry().find(type);
        ASSERT_NE(t, nullptr) << type;
        const eng::FieldInfo* f = t->field(field);
        ASSERT_NE(f, nullptr) << type << "." << field;
        *static_cast<V*>(f->address(&c)) = value;
    }

    eng::Runtime rt;
    eng::Scene* scene = nullptr;
    std::vector<std::string> problems;  // warnings and errors

private:
    int sink_ = 0;
};

}  // namespace brask::testing
