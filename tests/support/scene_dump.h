/*
 * Writes a scene subtree as indented text in one depth-first pass. dumpTree opens a string stream
 * and hands it to tree, which writes the object's own line, then its components with their fields,
 * then calls itself for the children. Field values go through value, which picks a format by the
 * field's kind and calls itself for list elements and struct members. The component, enum and
 * struct descriptions come from the engine's registries, so what has no entry there is printed in
 * a shorter form. The helpers share no state but the stream.
 */
#pragma once
// A text picture of an object and everything below it: names, tags, layers,
// switches, local poses and every authored field of every component, with
// references written as the path of what they hold. Two subtrees built in
// different ways are alike when their pictures are.
#include <cstdio>
#include <sstream>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/scene/fields.h"

namespace testsupport {

// Climbs from the object to its root, putting each parent's name in front: C under B under A gives
// "A/B/C". Names are not made unique, so siblings with the same name share one path.
inline std::string scenePath(const eng::SceneObject& g) {
    std::string p = g.name();
    for (const eng::Transform* t = g.transform().parent(); t; t = t->parent()) p = t->sceneObject().name() + "/" + p;
    return p;
}

namespace detail {

// Nine significant digits are enough to tell any two different floats apart, so 0.1f prints as
// 0.100000001. Doubles that differ only past the ninth digit print the same.
inline std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// `a` must point at a value of the type `ops` describes, since the casts go by ops.kind alone.
// There is no default case: a kind not listed here prints nothing.
inline void value(std::ostream& out, const eng::TypeOps& ops, const void* a) {
    using eng::FieldKind;
    switch (ops.kind) {
        case FieldKind::Float: out << num(*static_cast<const float*>(a)); break;
        case FieldKind::Double: out << num(*static_cast<const double*>(a)); break;
        case FieldKind::Int: out << *static_cast<const int*>(a); break;
        case FieldKind::Int64: out << *static_cast<const int64_t*>(a); break;
        case FieldKind::Bool: out << (*static_cast<const bool*>(a) ? "true" : "false"); break;
        case FieldKind::String: out << '"' << *static_cast<const std::string*>(a) << '"'; break;
        case FieldKind::Vec2: { auto& v = *static_cast<const eng::Vec2*>(a); out << num(v.x) << ' ' << num(v.y); break; }
        case FieldKind::Vec3: {
            auto& v = *static_cast<const eng::Vec3*>(a);
            out << num(v.x) << ' ' << num(v.y) << ' ' << num(v.z);
            break;
        }
        case FieldKind::Vec4: {
            auto& v = *static_cast<const eng::Vec4*>(a);
            out << num(v.x) << ' ' << num(v.y) << ' ' << num(v.z) << ' ' << num(v.w);
            break;
        }
        case FieldKind::Color: {
            auto& c = *static_cast<const eng::Color*>(a);
            out << "rgba " << num(c.r) << ' ' << num(c.g) << ' ' << num(c.b) << ' ' << num(c.a);
            break;
        }
        case FieldKind::Rotation: {
            auto& q = *static_cast<const eng::Quat*>(a);
            out << "quat " << num(q.x) << ' ' << num(q.y) << ' ' << num(q.z) << ' ' << num(q.w);
            break;
        }
        case FieldKind::Curve:
            out << "curve";
            for (auto& k : static_cast<const eng::Curve*>(a)->keys())
                out << " [" << num(k.time) << ' ' << num(k.value) << ' ' << num(k.inTangent) << ' ' << num(k.outTangent) << ']';
            break;
        case FieldKind::LayerMask: out << "mask " << static_cast<const eng::LayerMask*>(a)->value; break;
        case FieldKind::Enum: {
            const eng::EnumInfo* info = eng::typeRegistry().findEnum(ops.type);
            // -1 is printed when the enum type is not registered.
            out << "enum " << (info ? info->get(a) : -1);
            break;
        }
        // The path starts at the scene's root, not at the dumped object, so subtrees under
        // different parents differ in the references they hold into themselves.
        case FieldKind::ObjectRef: {
            auto* g = dynamic_cast<const eng::SceneObject*>(ops.read(a));
            out << "-> " << (g ? scenePath(*g) : "null");
            break;
        }
        case FieldKind::ComponentRef: {
            auto* c = dynamic_cast<const eng::Component*>(ops.read(a));
            // The type name tells apart components on one object, but not two of the same type.
            out << "-> " << (c ? scenePath(c->sceneObject()) + "#" + c->typeName() : "null");
            break;
        }
        case FieldKind::Template: out << "template " << static_cast<const eng::TemplateRef*>(a)->path(); break;
        case FieldKind::List: {
            const size_t n = ops.size(a);
            out << '[';
            for (size_t i = 0; i < n; ++i) {
                if (i) out << ", ";
                // The elements' own type description drives the call, so nested lists work: two
                // lists of ints print as "[[1, 2], [3]]".
                value(out, *ops.element, ops.at(const_cast<void*>(a), i));
            }
            out << ']';
            break;
        }
        case FieldKind::Struct: {
            const eng::StructInfo* info = eng::typeRegistry().findStruct(ops.type);
            out << '{';
            // A struct type that is not registered prints as "{}".
            if (info)
                for (auto& f : info->fields) {
                    out << f.name << ": ";
                    value(out, *f.type, f.address(const_cast<void*>(a)));
                    out << "; ";
                }
            out << '}';
            break;
        }
    }
}

// Poses are local, so moving a parent above the dumped root changes nothing. Rotations are
// compared as raw components: q and -q turn alike but print differently.
inline void tree(std::ostream& out, const eng::SceneObject& g, const std::string& indent) {
    const eng::Transform& t = g.transform();
    const eng::Vec3 p = t.localPosition(), s = t.localScale();
    const eng::Quat q = t.localRotation();
    out << indent << g.name() << " tag=" << g.tag() << " layer=" << g.layer() << " on=" << g.switchedOn() << " at "
        << num(p.x) << ' ' << num(p.y) << ' ' << num(p.z) << " turn " << num(q.x) << ' ' << num(q.y) << ' ' << num(q.z)
        << ' ' << num(q.w) << " scale " << num(s.x) << ' ' << num(s.y) << ' ' << num(s.z) << '\n';
    // Components and children keep their stored order, so the same set in another order gives
    // another picture.
    for (auto& c : g.components()) {
        out << indent << "  + " << c->typeName() << (c->enabled() ? "" : " (off)") << '\n';
        // A component whose type is not registered leaves only its header line.
        if (const eng::ComponentType* type = eng::componentRegistry().find(c->typeName()))
            for (auto& f : type->fields) {
                out << indent << "      " << f.name << ": ";
                value(out, *f.type, f.address(c.get()));
                out << '\n';
            }
    }
    for (const eng::Transform* k : t.children()) tree(out, k->sceneObject(), indent + "  ");
}

}  // namespace detail

inline std::string dumpTree(const eng::SceneObject& root) {
    std::ostringstream out;
    detail::tree(out, root, "");
    return out.str();
}

}  // namespace testsupport
