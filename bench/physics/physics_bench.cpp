// Physics layer against raw Bullet doing the same work in the same process:
// 10,000 downward rays and 1,000 sphere overlaps over the terrain with 200
// bodies, and one step with 300 thrown bodies.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include "bench_scene.h"

namespace {

using namespace bench;

// The same battlefield as plain Bullet.
struct RawWorld {
    // Members are destroyed in reverse order: the bodies, motion states, static objects and shapes
    // go before the world that refers to them. That is why the destructor takes the objects out of
    // the world first.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // The heightfield shape keeps a pointer to these samples and no copy, so they must outlive it
    // and must not be resized.
    std::vector<float> h = heights();
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> statics;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    // Builds terrain, buildings and then the loose boxes. Bullet stores bare pointers to shapes,
    // motion states and bodies; the vectors own them through unique_ptr, so the objects stay put
    // when a vector grows.
    explicit RawWorld(const std::vector<Box>& loose) {
        world.setGravity(btVector3(0, -9.81f, 0));
        float lo = h[0], hi = h[0];
        for (float v : h) lo = std::min(lo, v), hi = std::max(hi, v);
        auto hf = std::make_unique<btHeightfieldTerrainShape>(kRes, kRes, h.data(), lo, hi, 1, false);
        hf->setLocalScaling(btVector3(1, 1, 1));
        hf->buildAccelerator();
        // Bullet centres a heightfield on the middle of its height range, so the origin goes at
        // (lo + hi) / 2 to bring the samples back to their true heights. With heights from -2 to 6
        // it would sit at 2.
        addStatic(std::move(hf), btVector3(kCorner + kSize / 2, (lo + hi) / 2, kCorner + kSize / 2));
        for (const Box& b : buildings())
            addStatic(std::make_unique<btBoxShape>(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f),
                      btVector3(b.centre.x, b.centre.y, b.centre.z));
        for (const Box& b : loose) {
            auto s = std::make_unique<btBoxShape>(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f);
            btVector3 inertia;
            // Without the inertia the bodies could not be set spinning by contacts. 500 is the
            // mass, and the same figure must go to the construction info.
            s->calculateLocalInertia(500.f, inertia);
            motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(),
                                                                                  btVector3(b.centre.x, b.centre.y, b.centre.z))));
            btRigidBody::btRigidBodyConstructionInfo info(500.f, motions.back().get(), s.get(), inertia);
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
            shapes.push_back(std::move(s));
        }
    }
    ~RawWorld() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
        for (auto& o : statics) world.removeCollisionObject(o.get());
    }
    // Takes over the shape and places it as a plain collision object that the solver never moves.
    // The transform has to be set before the object is added, because the world works out its
    // bounding box at that point.
    void addStatic(std::unique_ptr<btCollisionShape> s, const btVector3& at) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(s.get());
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        world.addCollisionObject(o.get());
        statics.push_back(std::move(o));
        shapes.push_back(std::move(s));
    }
};

// The rays start 60 m up and run 100 m down, so they end at height -40. Both ray benchmarks use
// this list.
std::vector<eng::Vec3> rayStarts() {
    std::vector<eng::Vec3> out;
    Lcg r(3);
    for (int i = 0; i < 10000; ++i) out.emplace_back(r.range(-120.f, 120.f), 60.f, r.range(-120.f, 120.f));
    return out;
}

std::vector<eng::Vec3> blastCentres() {
    std::vector<eng::Vec3> out;
    Lcg r(5);
    for (int i = 0; i < 1000; ++i) {
        const float x = r.range(-100.f, 100.f), z = r.range(-100.f, 100.f);
        out.emplace_back(x, groundHeight(x, z) + 0.5f, z);
    }
    return out;
}

void BM_Rays_Ours(benchmark::State& state) {
    EngineScene s(200);
    const auto starts = rayStarts();
    int hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the hits of one round of 10,000 rays and can be
        // compared between the two sides.
        hits = 0;
        for (const eng::Vec3& o : starts) {
            eng::RaycastHit hit;
            hits += s.physics->raycast(o, eng::Vec3(0, -1, 0), hit, 100.f, eng::kAllLayers);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

void BM_Rays_Raw(benchmark::State& state) {
    RawWorld w(looseBodies(200));
    const auto starts = rayStarts();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const eng::Vec3& o : starts) {
            // Bullet wants an end point, not a direction and length; 100 m straight down matches
            // the maximum distance given to the engine's raycast.
            const btVector3 from(o.x, o.y, o.z), to(o.x, o.y - 100.f, o.z);
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            w.world.rayTest(from, to, cb);
            hits += cb.hasHit();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

void BM_Overlaps_Ours(benchmark::State& state) {
    EngineScene s(200);
    const auto centres = blastCentres();
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const eng::Vec3& c : centres) found += s.physics->overlapSphere(c, 4.f).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_Overlaps_Raw(benchmark::State& state) {
    RawWorld w(looseBodies(200));
    const auto centres = blastCentres();
    // Gathers the objects that the probe touches. Bullet calls it once for each contact point, so
    // one object can turn up several times.
    struct Collect : btCollisionWorld::ContactResultCallback {
        std::vector<const btCollisionObject*> objs;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int, const btCollisionObjectWrapper* b, int,
                                 int) override {
            // Contact points may also be reported for shapes that are near but still apart, with a
            // positive distance; those are no overlap.
            if (cp.getDistance() <= 0.f) objs.push_back(b->getCollisionObject());
            (void)a;
            return 0;
        }
    };
    btSphereShape sphere(4.f);
    // The probe is never added to the world; it is only moved from centre to centre and tested.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const eng::Vec3& c : centres) {
            probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
            Collect cb;
            w.world.contactTest(&probe, cb);
            // Sorting brings repeats together so that unique can drop them: points on A, B and A
            // become A, A, B and count as two objects.
            std::sort(cb.objs.begin(), cb.objs.end());
            found += static_cast<size_t>(std::unique(cb.objs.begin(), cb.objs.end()) - cb.objs.begin());
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

// 300 bodies thrown up and out, stepped 100 steps from the throw (then thrown again).
std::vector<eng::Vec3> throws() {
    std::vector<eng::Vec3> v;
    Lcg r(9);
    for (int i = 0; i < 300; ++i) v.emplace_back(r.range(-6.f, 6.f), r.range(4.f, 12.f), r.range(-6.f, 6.f));
    return v;
}

void BM_Step300_Ours(benchmark::State& state) {
    std::unique_ptr<EngineScene> s;
    const auto v = throws();
    int n = 0;
    for (auto _ : state) {
        // The counter starts at 0, so the first iteration builds the scene and every hundredth one
        // after it starts afresh. Rebuilding is kept off the clock.
        if (n++ % 100 == 0) {
            state.PauseTiming();
            // Assigning from make_unique alone would construct the new scene while the old one
            // still lived.
            s.reset();  // runtimes must end in the reverse order they were made
            s = std::make_unique<EngineScene>(300);
            for (size_t i = 0; i < s->bodies.size(); ++i) s->bodies[i]->component<eng::Rigidbody>()->setVelocity(v[i]);
            state.ResumeTiming();
        }
        s->physics->fixedStep(0.02f);
        // Handing out the contacts is part of the engine's step and is timed with it.
        s->physics->dispatchContacts();
    }
}

void BM_Step300_Raw(benchmark::State& state) {
    std::unique_ptr<RawWorld> w;
    const auto v = throws();
    int n = 0;
    for (auto _ : state) {
        if (n++ % 100 == 0) {
            state.PauseTiming();
            // The old world is destroyed only after the new one is built, which does no harm here
            // because raw worlds share nothing.
            w = std::make_unique<RawWorld>(looseBodies(300));
            for (size_t i = 0; i < w->bodies.size(); ++i) w->bodies[i]->setLinearVelocity(btVector3(v[i].x, v[i].y, v[i].z));
            state.ResumeTiming();
        }
        // Zero substeps makes Bullet advance by exactly the 0.02 s given. By default it would run
        // fixed steps of 1/60 s and carry the rest over, which is not the step the engine side
        // takes.
        w->world.stepSimulation(0.02f, 0);
    }
}

}  // namespace

BENCHMARK(BM_Rays_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rays_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overlaps_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overlaps_Raw)->Unit(benchmark::kMillisecond);
// 300 iterations are three throws of 100 steps on each side, so both average over the same stretch
// of flight.
BENCHMARK(BM_Step300_Ours)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Step300_Raw)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char** argv) {
    eng::physics::registerModule();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nRatios (same work, same process):\n");
    rep.ratio("10,000 downward rays, 200 bodies", "BM_Rays_Ours", "BM_Rays_Raw", "target <= 1.3");
    rep.ratio("1,000 sphere overlaps r=4, 200 bodies", "BM_Overlaps_Ours", "BM_Overlaps_Raw", "target <= 1.3");
    rep.ratio("one step, 300 thrown bodies", "BM_Step300_Ours", "BM_Step300_Raw", "anchor: 500 boxes ~3 ms");
    benchmark::Shutdown();
}
