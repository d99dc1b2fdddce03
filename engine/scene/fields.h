/*
 * Turns C++ member types into run-time descriptions that code holding only a void pointer can
 * follow. At compile time typeOps picks a kind and the handlers for a member type, and Fields
 * pairs them with a function that finds the member in its owner. The two registries keep the
 * results: components by name and by C++ type, enums and structs by C++ type. A reader takes a
 * component's fields, asks each for its address and acts on the kind. Enums and structs are looked
 * up only at that point, so they may be registered after the components that use them, but before
 * their values are handled.
 */
#pragma once
// The field registry: for each component type, its name, how to make one and
// the authored fields it has. Loading, checking and tools share this one
// description. Components describe themselves:
//
//   struct MineScript : Component {
//       float power = 10;
//       Ref<SceneObject> sign;
//       template <class F> static void describe(F& f) {
//           f.add("power", &MineScript::power);
//           f.add("sign", &MineScript::sign);
//       }
//   };
//   registry.add<MineScript>("MineScript");
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/math/curve.h"
#include "engine/math/math.h"

namespace eng {

// A set of layers 0 to 31, where bit n stands for layer n.
struct LayerMask {
    uint32_t value = 0;
    constexpr LayerMask() = default;
    constexpr explicit LayerMask(uint32_t v) : value(v) {}
    // The range test must come before the shift, because shifting by a negative count or by 32 and
    // more is undefined. With value 5 (binary 101), layers 0 and 2 are contained, while 1 and 40
    // are not.
    bool contains(int layer) const { return layer >= 0 && layer < 32 && (value >> layer) & 1u; }
    bool operator==(const LayerMask&) const = default;
};

class TemplateAsset;  // a parsed template file
// A shared handle on a parsed template together with the path it goes by. Copying the handle
// shares the asset, which lives as long as some handle holds it. A default one is empty and tests
// false.
class TemplateRef {
public:
    TemplateRef() = default;
    TemplateRef(std::shared_ptr<const TemplateAsset> a, std::string path) : asset_(std::move(a)), path_(std::move(path)) {}
    explicit operator bool() const { return asset_ != nullptr; }
    const TemplateAsset* asset() const { return asset_.get(); }
    const std::string& path() const { return path_; }

private:
    std::shared_ptr<const TemplateAsset> asset_;
    std::string path_;
};

// The kind promises what a field's memory holds, and copyValue in copy.cpp casts on the strength
// of it. A new kind needs a branch in typeOps and a case there.
enum class FieldKind {
    Float, Double, Int, Int64, Bool, String, Vec2, Vec3, Vec4, Color, Rotation, Curve, LayerMask,
    Enum, ObjectRef, ComponentRef, Template, List, Struct
};

struct FieldInfo;

// What the loader needs to know about one C++ type.
struct TypeOps {
    TypeOps() = default;
    TypeOps(FieldKind k, std::string n) : kind(k), name(std::move(n)) {}
    FieldKind kind = FieldKind::Float;
    std::string name;  // for messages: "number", "list of vector", "MineScript reference"
    // List
    const TypeOps* element = nullptr;
    std::function<void(void*, size_t)> resize;
    // Gives the address of one element. The index must be below the size, as nothing checks it,
    // and the address is good only until the list is resized.
    std::function<void*(void*, size_t)> at;
    std::function<size_t(const void*)> size;
    // Enum and Struct are described later than they are used, so look them up by type.
    std::type_index type = typeid(void);
    // ComponentRef: the component of the wanted type on an object, or null.
    std::function<Component*(SceneObject&)> pick;
    std::function<void(void*, Object*)> assign;  // ObjectRef and ComponentRef
    std::function<Object*(const void*)> read;    // what an ObjectRef or ComponentRef holds (tools, tests)
};

// One member of an owner type, found by name. The type pointer owns nothing: it leads to the
// static object inside typeOps, which lasts for the whole program.
struct FieldInfo {
    std::string name;
    const TypeOps* type;
    std::function<void*(void*)> address;  // owner object -> member
};

// The names of an enum with their values, plus access to a member of that type. Values are held as
// int64_t so that enums of different sizes share one form.
struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, int64_t>> values;
    std::function<void(void*, int64_t)> set;
    std::function<int64_t(const void*)> get;
};

// The fields of a plain struct, in the order described. Their address functions expect a pointer
// to the struct itself, not to the component that contains it.
struct StructInfo {
    std::string name;
    std::vector<FieldInfo> fields;
};

class TypeRegistry;
TypeRegistry& typeRegistry();

// Holds enums and structs by C++ type. A pointer from a find stays valid while more types are
// added, since the map does not move its elements; adding the same type again overwrites what it
// points to.
class TypeRegistry {
public:
    void addEnum(std::type_index t, EnumInfo info) { enums_[t] = std::move(info); }
    void addStruct(std::type_index t, StructInfo info) { structs_[t] = std::move(info); }
    const EnumInfo* findEnum(std::type_index t) const {
        auto it = enums_.find(t);
        return it == enums_.end() ? nullptr : &it->second;
    }
    const StructInfo* findStruct(std::type_index t) const {
        auto it = structs_.find(t);
        return it == structs_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::type_index, EnumInfo> enums_;
    std::unordered_map<std::type_index, StructInfo> structs_;
};

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
// Besides answering yes, this gives the referenced type as target, which typeOps needs to tell
// object references from component references.
template <class X>
struct IsRef<Ref<X>> : std::true_type { using target = X; };

// Gives the one description of M, built on the first call and kept for the whole program, so
// callers may hold the pointer. A nested type describes itself by calling this again:
// std::vector<std::vector<float>> is a List whose element is a List whose element is a Float.
template <class M>
const TypeOps* typeOps() {
    static const TypeOps ops = [] {
        TypeOps o{FieldKind::Float, "number"};
        if constexpr (std::is_same_v<M, float>) o = TypeOps{FieldKind::Float, "number"};
        else if constexpr (std::is_same_v<M, double>) o = TypeOps{FieldKind::Double, "number"};
        else if constexpr (std::is_same_v<M, bool>) o = TypeOps{FieldKind::Bool, "bool"};
        else if constexpr (std::is_same_v<M, int> || std::is_same_v<M, int32_t>) o = TypeOps{FieldKind::Int, "integer"};
        else if constexpr (std::is_same_v<M, int64_t>) o = TypeOps{FieldKind::Int64, "integer"};
        else if constexpr (std::is_same_v<M, std::string>) o = TypeOps{FieldKind::String, "string"};
        else if constexpr (std::is_same_v<M, Vec2>) o = TypeOps{FieldKind::Vec2, "vector of 2 numbers"};
        else if constexpr (std::is_same_v<M, Vec3>) o = TypeOps{FieldKind::Vec3, "vector of 3 numbers"};
        else if constexpr (std::is_same_v<M, Vec4>) o = TypeOps{FieldKind::Vec4, "vector of 4 numbers"};
        else if constexpr (std::is_same_v<M, Color>) o = TypeOps{FieldKind::Color, "colour"};
        else if constexpr (std::is_same_v<M, Quat>) o = TypeOps{FieldKind::Rotation, "rotation (3 angles)"};
        else if constexpr (std::is_same_v<M, Curve>) o = TypeOps{FieldKind::Curve, "curve"};
        else if constexpr (std::is_same_v<M, LayerMask>) o = TypeOps{FieldKind::LayerMask, "layer mask"};
        else if constexpr (std::is_same_v<M, TemplateRef>) o = TypeOps{FieldKind::Template, "template path"};
        else if constexpr (std::is_enum_v<M>) {
            o = TypeOps{FieldKind::Enum, "name"};
            o.type = typeid(M);
        } else if constexpr (IsRef<M>::value) {
            using X = typename IsRef<M>::target;
            // References to SceneObject or Object can take the object as it is. Any other target
            // is a component, which also needs pick to find it on an object.
            if constexpr (std::is_same_v<X, SceneObject> || std::is_same_v<X, Object>) {
                o = TypeOps{FieldKind::ObjectRef, "object path"};
                // The cast turns an object of the wrong type into null, so the reference is never
                // given a pointer to something that is not an X.
                o.assign = [](void* p, Object* v) { static_cast<M*>(p)->reset(dynamic_cast<X*>(v)); };
                o.read = [](const void* p) -> Object* { return static_cast<const M*>(p)->get(); };
            } else {
                static_assert(std::is_base_of_v<Component, X>, "references are to objects or components");
                o = TypeOps{FieldKind::ComponentRef, "object path"};
                o.type = typeid(X);
                o.pick = [](SceneObject& g) -> Component* { return g.component<X>(); };
                o.assign = [](void* p, Object* v) { static_cast<M*>(p)->reset(dynamic_cast<X*>(v)); };
                o.read = [](const void* p) -> Object* { return static_cast<const M*>(p)->get(); };
            }
        } else if constexpr (IsVector<M>::value) {
            using E = typename M::value_type;
            o = TypeOps{FieldKind::List, "list"};
            o.element = typeOps<E>();
            o.resize = [](void* p, size_t n) { static_cast<M*>(p)->resize(n); };
            // Elements need an address of their own, so std::vector<bool> can't be a field type.
            o.at = [](void* p, size_t i) -> void* { return &(*static_cast<M*>(p))[i]; };
            o.size = [](const void* p) { return static_cast<const M*>(p)->size(); };
        } else {
            // Every other class is taken for a struct, and whether it was registered shows only
            // when findStruct is asked. A non-class type with no branch above, such as a raw
            // pointer, stops the build here.
            static_assert(std::is_class_v<M>, "unsupported field type");
            o = TypeOps{FieldKind::Struct, "object"};
            o.type = typeid(M);
        }
        return o;
    }();
    return &ops;
}

// Collects the fields of an owner type T (a component or a plain struct).
template <class T>
class Fields {
public:
    // Takes a member of T or of one of its bases, so a component can list inherited fields in its
    // own describe.
    template <class C, class M>
    Fields& add(std::string name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>, "the field must belong to the type or a base");
        // The owner must be passed as a T*. Going back to T* first and then up to C* lets the
        // compiler apply the base's offset; a direct cast from void* to C* would miss the member
        // when C does not lie at the start of T.
        list.push_back(FieldInfo{std::move(name), typeOps<M>(), [member](void* owner) -> void* {
                                     return &(static_cast<C*>(static_cast<T*>(owner))->*member);
                                 }});
        // Returning itself lets calls to add be chained.
        return *this;
    }
    std::vector<FieldInfo> list;
};

// Registers the names for E in the order given. The stored functions know E's real size; set casts
// whatever number it gets and does not check that it is among the listed values.
template <class E>
void registerEnum(std::string name, std::vector<std::pair<std::string, E>> values) {
    EnumInfo info;
    info.name = std::move(name);
    for (auto& [n, v] : values) info.values.emplace_back(n, static_cast<int64_t>(v));
    info.set = [](void* p, int64_t v) { *static_cast<E*>(p) = static_cast<E>(v); };
    info.get = [](const void* p) { return static_cast<int64_t>(*static_cast<const E*>(p)); };
    typeRegistry().addEnum(typeid(E), std::move(info));
}

// Runs S::describe to collect the fields. Describing looks nothing up in the registry, so a struct
// may be registered before the structs and enums it contains.
template <class S>
void registerStruct(std::string name) {
    Fields<S> f;
    S::describe(f);
    typeRegistry().addStruct(typeid(S), StructInfo{std::move(name), std::move(f.list)});
}

struct ComponentType {
    std::string name;
    std::function<std::unique_ptr<Component>()> make;
    std::vector<FieldInfo> fields;  // owner pointer is the Component*
    // Searches in the order described and gives the first match, or null when there is none. The
    // pointer leads into this type's own list.
    const FieldInfo* field(const std::string& n) const {
        for (auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
};

// Keeps two maps: name to description for making components, and C++ type to name for recognising
// live ones. The lookup by type goes through the name, so add must fill both.
class ComponentRegistry {
public:
    template <class T>
    void add(std::string name) {
        ComponentType t;
        t.name = name;
        t.make = [] { return std::unique_ptr<Component>(new T()); };
        Fields<T> f;
        // A component without a describe that takes these fields is still registered, with no
        // fields: it can be made and copied, but no values are carried over.
        if constexpr (requires { T::describe(f); }) T::describe(f);
        // Field addresses take a Component*; go through T* for the right offset.
        for (auto& fi : f.list) {
            // The old function is copied out first, because the new one calls it and takes its
            // place in the same field.
            auto inner = fi.address;
            fi.address = [inner](void* c) -> void* { return inner(static_cast<T*>(static_cast<Component*>(c))); };
        }
        t.fields = std::move(f.list);
        types_[name] = std::move(t);
        names_[typeid(T)] = name;
    }
    const ComponentType* find(const std::string& name) const {
        auto it = types_.find(name);
        return it == types_.end() ? nullptr : &it->second;
    }
    // The type a live component was registered as; null for an unregistered one.
    const ComponentType* of(const Component& c) const {
        // This matches the exact run-time type. A class derived from a registered component gives
        // null unless it is registered itself, and checkCopyable then refuses to copy it.
        auto it = names_.find(typeid(c));
        return it == names_.end() ? nullptr : find(it->second);
    }
    std::vector<std::string> names() const;

private:
    std::unordered_map<std::string, ComponentType> types_;
    std::unordered_map<std::type_index, std::string> names_;
};

ComponentRegistry& componentRegistry();

}  // namespace eng
