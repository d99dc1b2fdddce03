/*
 * Copies a live object tree in two passes, so that references inside it can be turned towards the
 * copy. After checkCopyable has accepted the whole tree, copyTree makes the objects and
 * components, notes in a shared map what each original became, and queues each component pair.
 * instantiate then runs copyValue over the registered fields of the queued pairs, using that map
 * for references. The world pose and the waking come last, when the copy is complete.
 */
#include "engine/scene/copy.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "engine/scene/fields.h"

namespace eng {

namespace {

// What each object and component of the original became in the copy.
using CopyMap = std::unordered_map<const Object*, Object*>;

// A component and its copy whose fields still have to be carried over. The pointers own nothing;
// the type tells which fields to visit.
struct Pending {
    const ComponentType* type;
    const Component* from;
    Component* to;
};

// Builds one object and then its children, adding to the caller's map and pending list as it goes.
// It uses the registered type without a null test, so checkCopyable must have passed the same tree
// first.
SceneObject* copyTree(const SceneObject& from, Scene& scene, Transform* parent, CopyMap& map,
                      std::vector<Pending>& pending) {
    SceneObject* to = scene.createObject(from.name(), parent);
    to->setTag(from.tag());
    to->setLayer(from.layer());
    // Setting the flag wakes nothing here. Whether the copy wakes is decided once, at the end of
    // instantiate.
    to->switchedOn_ = from.switchedOn();
    const Transform& ft = from.transform();
    to->transform().setLocalPositionAndRotation(ft.localPosition(), ft.localRotation());
    to->transform().setLocalScale(ft.localScale());
    map[&from] = to;
    // The transform gets its own entry, so a reference to a Transform inside the tree is also
    // turned to the copy.
    map[&ft] = &to->transform();
    for (const auto& c : from.components()) {
        // The new object already has its transform, filled in above; adding another from the
        // registry would double it.
        if (c.get() == &ft) continue;
        const ComponentType* type = componentRegistry().of(*c);
        Component* made = to->addComponent(type->make(), false);
        made->enabled_ = c->enabled();
        map[c.get()] = made;
        pending.push_back({type, c.get(), made});
    }
    for (const Transform* child : ft.children()) copyTree(child->sceneObject(), scene, &to->transform(), map, pending);
    return to;
}

// Refused before anything is made, so a failed copy leaves nothing behind.
void checkCopyable(const SceneObject& from) {
    // The transform is exempt because copyTree copies it by hand and never looks up its type.
    for (const auto& c : from.components())
        if (c.get() != &from.transform() && !componentRegistry().of(*c))
            throw std::invalid_argument("can't copy " + from.name() + ": its component " + c->typeName() +
                                        " is not registered");
    for (const Transform* child : from.transform().children()) checkCopyable(child->sceneObject());
}

// Anything not in the map comes back as it is: a target outside the copied tree, and also null,
// which is never a key.
Object* remapped(Object* target, const CopyMap& map) {
    auto it = map.find(target);
    return it == map.end() ? target : it->second;
}

// Both pointers must lead to members of the type that ops describes, since the casts below check
// nothing. The source is only read; it is not const because the address functions take a plain
// void*. Lists and structs call this again for their parts, so a reference nested in a list of
// structs is remapped too.
void copyValue(const TypeOps& ops, void* to, void* from, const CopyMap& map) {
    switch (ops.kind) {
        case FieldKind::Float: *static_cast<float*>(to) = *static_cast<float*>(from); break;
        case FieldKind::Double: *static_cast<double*>(to) = *static_cast<double*>(from); break;
        case FieldKind::Int: *static_cast<int*>(to) = *static_cast<int*>(from); break;
        case FieldKind::Int64: *static_cast<int64_t*>(to) = *static_cast<int64_t*>(from); break;
        case FieldKind::Bool: *static_cast<bool*>(to) = *static_cast<bool*>(from); break;
        case FieldKind::String: *static_cast<std::string*>(to) = *static_cast<std::string*>(from); break;
        case FieldKind::Vec2: *static_cast<Vec2*>(to) = *static_cast<Vec2*>(from); break;
        case FieldKind::Vec3: *static_cast<Vec3*>(to) = *static_cast<Vec3*>(from); break;
        case FieldKind::Vec4: *static_cast<Vec4*>(to) = *static_cast<Vec4*>(from); break;
        case FieldKind::Color: *static_cast<Color*>(to) = *static_cast<Color*>(from); break;
        case FieldKind::Rotation: *static_cast<Quat*>(to) = *static_cast<Quat*>(from); break;
        case FieldKind::Curve: *static_cast<Curve*>(to) = *static_cast<Curve*>(from); break;
        case FieldKind::LayerMask: *static_cast<LayerMask*>(to) = *static_cast<LayerMask*>(from); break;
        case FieldKind::Template: *static_cast<TemplateRef*>(to) = *static_cast<TemplateRef*>(from); break;
        case FieldKind::Enum: {
            // The size of the enum is known only to its registered get and set, so the value
            // travels through them as an int64_t.
            const EnumInfo* info = typeRegistry().findEnum(ops.type);
            if (!info) throw std::invalid_argument("can't copy an enum that is not registered");
            info->set(to, info->get(from));
            break;
        }
        case FieldKind::ObjectRef:
        case FieldKind::ComponentRef: ops.assign(to, remapped(ops.read(from), map)); break;
        case FieldKind::List: {
            const size_t n = ops.size(from);
            // The target list gets its full length first, so the element addresses taken in the
            // loop stay valid. Old extra elements go: copying 2 entries over a default list of 5
            // leaves 2.
            ops.resize(to, n);
            for (size_t i = 0; i < n; ++i) copyValue(*ops.element, ops.at(to, i), ops.at(from, i), map);
            break;
        }
        case FieldKind::Struct: {
            const StructInfo* info = typeRegistry().findStruct(ops.type);
            if (!info) throw std::invalid_argument("can't copy a struct that is not registered");
            for (const FieldInfo& f : info->fields) copyValue(*f.type, f.address(to), f.address(from), map);
            break;
        }
    }
}

}  // namespace

SceneObject* instantiate(const SceneObject& original, Transform* parent, const Vec3& position, const Quat& rotation) {
    // The parent's scene wins over the original's, so a copy can land in another scene than the
    // one it was taken from.
    Scene* scene = parent ? parent->sceneObject().scene() : original.scene();
    if (!scene) throw std::invalid_argument("can't copy " + original.name() + ": it is in no scene");
    checkCopyable(original);
    CopyMap map;
    std::vector<Pending> pending;
    SceneObject* copy = copyTree(original, *scene, parent, map, pending);
    // Fields only once the whole tree stands, so a reference to a later part finds its copy.
    for (const Pending& p : pending)
        for (const FieldInfo& f : p.type->fields)
            copyValue(*f.type, f.address(p.to), f.address(const_cast<Component*>(p.from)), map);
    // Only the root is placed in the world, replacing the local position and rotation taken from
    // the original. The parts below keep their local poses and follow it.
    copy->transform().setPosition(position);
    copy->transform().setRotation(rotation);
    // Waking comes after fields and pose, so creation steps see final values. If the scene is not
    // loaded, or the copy or a parent is switched off, this call does not wake it.
    if (scene->loaded && copy->activeWithParents()) {
        CurrentRuntimeScope use(scene->runtime());
        scene->runtime().wake(*copy);
    }
    return copy;
}

}  // namespace eng
