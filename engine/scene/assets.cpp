/*
 * Turns JSON files under the asset root into scene objects, and checks those files by building
 * them in throwaway scenes. A load parses a file, builds its nodes depth first into a Scene and
 * writes field values through the registered type tables as it goes. References to objects are
 * queued in a LoadContext instead and resolved by path at the end, so they may point forward.
 * Templates are kept as parsed JSON and built anew for each copy, with overrides applied on top.
 * The project file is read before any scene or template, since tags, layer names and colour names
 * come from it.
 */
#include "engine/scene/assets.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/scene/spread.h"
#include "engine/services/json_text.h"
#include "engine/services/log.h"

#ifndef BRASK_SOURCE_ASSETS
// Last choice of defaultRoot. Unless the build defines another value this is a relative path, so
// it depends on the working directory.
#define BRASK_SOURCE_ASSETS "assets"
#endif

namespace eng {

using json = nlohmann::json;

// Holds the parsed node, not a built object: each copy walks this JSON again. It is shared as
// const, so an edit to one copy has to go to the built objects and never to root.
class TemplateAsset {
public:
    std::string file;  // relative to the asset root
    json root;         // the object node
};

// A function-local static is constructed on first use, so types can register from static
// initialisers in other files whatever order those run in.
ComponentRegistry& componentRegistry() {
    static ComponentRegistry r;
    return r;
}

TypeRegistry& typeRegistry() {
    static TypeRegistry r;
    return r;
}

// Sorted, so the result doesn't depend on the order in which types_ is iterated.
std::vector<std::string> ComponentRegistry::names() const {
    std::vector<std::string> out;
    for (auto& [n, t] : types_) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// Gives the bare type name for messages: "eng::Light" becomes "Light". The demangler returns a
// malloc'd buffer, hence the free, which also accepts the null of a failed call; in that case the
// mangled name is used as it is.
std::string demangle(const std::type_index& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string n = status == 0 && d ? d : t.name();
    std::free(d);
    auto pos = n.rfind("::");
    return pos == std::string::npos ? n : n.substr(pos + 2);
}

// The default is worked out once, on the first call; setRoot later assigns through this same
// reference.
std::filesystem::path& rootPath() {
    static std::filesystem::path p = assets::defaultRoot();
    return p;
}

// Where a value came from, for messages.
struct Where {
    std::string file;     // relative to the asset root
    std::string object;   // scene path of the object
    std::string field;    // "BraskScript.shellSpeed"
    std::string text() const {
        std::string s = assets::display(file);
        if (!object.empty()) s += ": " + object;
        if (!field.empty()) s += ": " + field;
        return s;
    }
};

// Joins the parts of Where that are set, then the fault: file "scenes/a.json", object "Tank/Gun"
// and field "Light.range" give "<root>/scenes/a.json: Tank/Gun: Light.range: expected number".
// checkAll relies on the message starting with the displayed file name.
[[noreturn]] void fail(const Where& w, const std::string& what) { throw AssetError(w.text() + ": " + what); }

// A reference read from JSON whose target may not be built yet. It keeps the raw address of the
// field to fill, so whatever frees or resizes the memory around that field must drop the entry
// first: dropObject does so for components, dropPendingIn for lists.
struct PendingRef {
    void* address;
    const TypeOps* ops;
    std::string path;
    Transform* base;  // nullptr: the path is from the scene root
    Where where;
    const Component* owner = nullptr;  // dropped with it when an override removes its object
    std::vector<void*> lists;          // the lists it lies in: dropped when one of them is set again
    // A whole list of references with a numbered name ("Rus/Wave1_Soldier*") among its entries:
    // filled once everything is in place (ops is the list's, address the list's own).
    bool wholeList = false;
    std::vector<std::optional<std::string>> entries;
};

// State of one load, passed through all the build functions. owner and lists describe the place
// being read right now and are copied into each queued reference; refs grows until resolveAll
// empties it.
struct LoadContext {
    Scene* scene = nullptr;
    std::vector<PendingRef> refs;
    const Component* owner = nullptr;  // the component whose fields are being read
    std::vector<void*> lists;          // the lists being read, outermost first
};

// A list set again replaces the earlier value: the references still waiting to be
// written into its old elements would write into freed memory.
void dropPendingIn(LoadContext& ctx, const void* list) {
    // A whole-list entry is recognised by the list's own address, a single reference by the lists
    // it was queued under. As those include the outer ones, setting an outer list again also drops
    // references waiting inside lists nested in its elements.
    std::erase_if(ctx.refs, [&](const PendingRef& r) {
        return (r.wholeList && r.address == list) || std::find(r.lists.begin(), r.lists.end(), list) != r.lists.end();
    });
}

// "Wave1_Soldier*": the objects named Wave1_Soldier and a number.
bool isNumberedName(const std::string& path) { return !path.empty() && path.back() == '*'; }

// The result is in 0..31 when given as a number, which the shift 1u << layer in the mask case
// needs. Names are looked up in the table that loadProject fills, so the project must be loaded
// before.
int layerFrom(const json& v, const Where& w) {
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        if (i < 0 || i > 31) fail(w, "layer " + std::to_string(i) + " is outside 0..31");
        return static_cast<int>(i);
    }
    if (v.is_string()) {
        const int i = layers::byName(v.get<std::string>());
        if (i < 0) fail(w, "unknown layer \"" + v.get<std::string>() + "\"");
        return i;
    }
    fail(w, "expected layer name or number");
}

// The range test is written as a negated <=, so that a NaN fails it as well: each comparison with
// NaN is false. A plain "greater than" test would let it through.
float number(const json& v, const Where& w, const char* what = "expected number") {
    if (!v.is_number()) fail(w, what);
    const double d = v.get<double>();
    // Beyond float range the conversion is undefined.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) fail(w, "number out of range");
    return static_cast<float>(d);
}

// The length must match exactly: [1, 2] for a Vec3 is an error and doesn't leave z at some
// default.
template <int N>
glm::vec<N, float> vec(const json& v, const Where& w) {
    const std::string what = "expected vector of " + std::to_string(N) + " numbers";
    if (!v.is_array() || v.size() != N) fail(w, what);
    glm::vec<N, float> out;
    for (int i = 0; i < N; ++i) out[i] = number(v[static_cast<size_t>(i)], w, what.c_str());
    return out;
}

// Declared ahead because the names live in RootFiles, defined further down, while colour() needs
// them here.
const std::map<std::string, Color>& colourNames();

Color colour(const json& v, const Where& w) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        // Names are tried before hex digits, so a project colour called "c0ffee" wins over the hex
        // reading of the same text. With "#" in front it is read as hex, since loadProject refuses
        // names that start with "#".
        const auto& names = colourNames();
        if (auto it = names.find(s); it != names.end()) return it->second;
        const bool hash = !s.empty() && s[0] == '#';
        if (hash) s.erase(0, 1);
        if ((s.size() != 6 && s.size() != 8) || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            fail(w, hash || s.empty() ? "expected colour \"#rrggbb\" or \"#rrggbbaa\""
                                      : "unknown colour \"" + v.get<std::string>() + "\" (name it in project.json's colours)");
        // Two hex digits to 0..1: in "ff8000" the pairs at 0, 2 and 4 are 255, 128 and 0, giving
        // 1, about 0.502 and 0, with alpha 1 as there is no fourth pair. The check above leaves
        // only hex digits, so stoi can't throw.
        auto byte = [&](size_t i) { return static_cast<float>(std::stoi(s.substr(i, 2), nullptr, 16)) / 255.f; };
        return Color(byte(0), byte(2), byte(4), s.size() == 8 ? byte(6) : 1.f);
    }
    if (!v.is_array() || (v.size() != 3 && v.size() != 4)) fail(w, "expected colour (3 or 4 numbers, or \"#rrggbb\")");
    Color c;
    c.r = number(v[0], w);
    c.g = number(v[1], w);
    c.b = number(v[2], w);
    c.a = v.size() == 4 ? number(v[3], w) : 1.f;
    return c;
}

// Accepts a plain list of keys or an object holding nothing but "keys". A key has two numbers
// (time, value) or four (with both tangents); what is done with two-number keys depends on the
// whole list, as seen below.
Curve curve(const json& v, const Where& w) {
    const json* keys = &v;
    if (v.is_object()) {
        if (!v.contains("keys") || v.size() != 1) fail(w, "expected curve {\"keys\": [[time, value, in, out], ...]}");
        keys = &v["keys"];
    }
    if (!keys->is_array()) fail(w, "expected curve (a list of keys)");
    std::vector<Curve::Key> out;
    for (auto& k : *keys) {
        if (!k.is_array() || (k.size() != 2 && k.size() != 4))
            fail(w, "expected curve key [time, value] or [time, value, inTangent, outTangent]");
        Curve::Key key;
        key.time = number(k[0], w);
        key.value = number(k[1], w);
        if (k.size() == 4) {
            key.inTangent = number(k[2], w);
            key.outTangent = number(k[3], w);
        }
        out.push_back(key);
    }
    // Two-number keys get straight lines between them.
    bool anyTangent = false;
    // One key with four numbers turns the straight-line treatment off for the whole curve; its
    // two-number keys then keep the tangents a Key is constructed with.
    for (auto& k : *keys) anyTangent |= k.size() == 4;
    if (!anyTangent && out.size() > 1) {
        // Slopes are taken between neighbours, so the keys must be in time order first. The stable
        // sort keeps keys of equal time in the order they were written, and the slope between two
        // such keys is 0 instead of a division by zero.
        std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.time < b.time; });
        for (size_t i = 0; i < out.size(); ++i) {
            const auto slope = [&](size_t a, size_t b) {
                const float dt = out[b].time - out[a].time;
                return dt != 0.f ? (out[b].value - out[a].value) / dt : 0.f;
            };
            // The first key has no segment before it and the last none after, so each uses its
            // only segment for both sides. Keys (0,0), (1,2), (3,2) have slopes 2 and 0: tangents
            // in/out become 2/2, 2/0 and 0/0. slope(0, 1) needs a second key, hence the size test
            // above.
            out[i].inTangent = i > 0 ? slope(i - 1, i) : slope(0, 1);
            out[i].outTangent = i + 1 < out.size() ? slope(i, i + 1) : out[i].inTangent;
        }
    }
    return Curve(std::move(out));
}

void loadValue(const TypeOps& ops, void* addr, const json& v, const Where& w, LoadContext& ctx, Transform* base);

// Only the fields present in the JSON are written and the others keep what they hold, which lets
// an override change one field of a struct. The field path grows on the way down, so a fault deep
// inside names its full place.
void loadStruct(const StructInfo& info, void* addr, const json& v, const Where& w, LoadContext& ctx, Transform* base) {
    if (!v.is_object()) fail(w, "expected " + info.name + " (an object)");
    for (auto& [key, val] : v.items()) {
        const FieldInfo* f = nullptr;
        for (auto& fi : info.fields)
            if (fi.name == key) f = &fi;
        Where fw = w;
        fw.field += "." + key;
        if (!f) fail(fw, "unknown field");
        loadValue(*f->type, f->address(addr), val, fw, ctx, base);
    }
}

// addr must point to a live value of exactly the C++ type that ops describes, as the casts below
// are unchecked. Values are written at once, while object and component references are only
// queued. Lists and structs call back into this function for their parts.
void loadValue(const TypeOps& ops, void* addr, const json& v, const Where& w, LoadContext& ctx, Transform* base) {
    switch (ops.kind) {
        case FieldKind::Float: *static_cast<float*>(addr) = number(v, w); break;
        case FieldKind::Double: {
            if (!v.is_number()) fail(w, "expected number");
            *static_cast<double*>(addr) = v.get<double>();
            break;
        }
        case FieldKind::Int:
        case FieldKind::Int64: {
            if (!v.is_number_integer()) fail(w, "expected integer");
            if (ops.kind == FieldKind::Int) {
                // The parser keeps non-negative integers as unsigned, so those are compared as
                // unsigned first. Read as int64, 18446744073709551615 would turn into -1 and pass
                // the range test.
                if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                                           : (v.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                              v.get<int64_t>() > std::numeric_limits<int32_t>::max()))
                    fail(w, "integer out of range");
                *static_cast<int*>(addr) = static_cast<int>(v.get<int64_t>());
            } else {
                // Same trap as above: a value over the int64 maximum would come out negative.
                if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                    fail(w, "integer out of range");
                *static_cast<int64_t*>(addr) = v.get<int64_t>();
            }
            break;
        }
        case FieldKind::Bool:
            if (!v.is_boolean()) fail(w, "expected bool");
            *static_cast<bool*>(addr) = v.get<bool>();
            break;
        case FieldKind::String:
            if (!v.is_string()) fail(w, "expected string");
            *static_cast<std::string*>(addr) = v.get<std::string>();
            break;
        case FieldKind::Vec2: *static_cast<Vec2*>(addr) = vec<2>(v, w); break;
        case FieldKind::Vec3: *static_cast<Vec3*>(addr) = vec<3>(v, w); break;
        case FieldKind::Vec4: *static_cast<Vec4*>(addr) = vec<4>(v, w); break;
        case FieldKind::Color: *static_cast<Color*>(addr) = colour(v, w); break;
        case FieldKind::Rotation: *static_cast<Quat*>(addr) = math::fromEuler(vec<3>(v, w)); break;
        case FieldKind::Curve: *static_cast<Curve*>(addr) = curve(v, w); break;
        case FieldKind::LayerMask: {
            uint32_t m = 0;
            if (v.is_number_integer()) {
                // Numbers of 2^63 and more turn negative in this conversion and are caught by the
                // test for i < 0.
                const auto i = v.get<int64_t>();
                if (i < 0 || i > 0xFFFFFFFFll) fail(w, "layer mask out of range");
                m = static_cast<uint32_t>(i);
            } else if (v.is_string() && v.get<std::string>() == "Everything") {
                m = 0xFFFFFFFFu;
            } else if (v.is_string() && v.get<std::string>() == "Nothing") {
                m = 0;
            } else if (v.is_array()) {
                // Each layer sets its own bit: [0, 3] gives 1 | 8 = 9. A layer listed twice
                // changes nothing, and an empty list gives 0, the same as "Nothing".
                for (auto& e : v) m |= 1u << layerFrom(e, w);
            } else {
                fail(w, "expected layer mask (a list of layer names or numbers)");
            }
            static_cast<LayerMask*>(addr)->value = m;
            break;
        }
        case FieldKind::Enum: {
            // Matches by name or by number against the registered values only, so a number without
            // a name is refused. A match returns from the function; whatever gets past both loops
            // is an error that lists the valid names.
            const EnumInfo* info = typeRegistry().findEnum(ops.type);
            if (!info) fail(w, "enum " + demangle(ops.type) + " is not registered");
            if (v.is_string()) {
                for (auto& [n, val] : info->values)
                    if (n == v.get<std::string>()) { info->set(addr, val); return; }
            } else if (v.is_number_integer()) {
                for (auto& [n, val] : info->values)
                    if (val == v.get<int64_t>()) { info->set(addr, val); return; }
            }
            std::string names;
            for (auto& [n, val] : info->values) names += (names.empty() ? "" : ", ") + n;
            fail(w, "expected one of " + names);
        }
        case FieldKind::ObjectRef:
        case FieldKind::ComponentRef: {
            if (!v.is_null() && !v.is_string()) fail(w, "expected object path or null");
            // A value set again replaces the one still waiting (a copy clearing its template's reference).
            std::erase_if(ctx.refs, [&](const PendingRef& r) { return r.address == addr && !r.wholeList; });
            // Null is written at once, as there is nothing to look up. The line above has already
            // dropped an earlier reference waiting for this field, which would otherwise overwrite
            // the null in resolveAll.
            if (v.is_null()) { ops.assign(addr, nullptr); break; }
            if (isNumberedName(v.get<std::string>())) fail(w, "a name ending in \"*\" names several objects: only in a list");
            // A null base stands for the scene root, but while a template is being built it also
            // marks a reference still to be tied to the copy's root; build, loadTemplate and
            // instantiateImpl fill it in afterwards.
            PendingRef r{addr, &ops, v.get<std::string>(), base, w, ctx.owner, ctx.lists, false, {}};
            ctx.refs.push_back(std::move(r));
            break;
        }
        case FieldKind::Template:
            // The template is loaded here, and so parsed and checked, while the field that names
            // it is read. A fault inside the template therefore shows up now and not at the first
            // instantiate.
            if (v.is_null()) { *static_cast<TemplateRef*>(addr) = TemplateRef(); break; }
            if (!v.is_string()) fail(w, "expected template path or null");
            try {
                *static_cast<TemplateRef*>(addr) = assets::loadTemplate(v.get<std::string>());
            } catch (const AssetError& e) {
                // A missing file is this field's fault; a broken one is the template's.
                if (const auto problem = assets::pathProblem(v.get<std::string>()))
                    fail(w, "\"" + v.get<std::string>() + "\": " + *problem);
                if (!assets::isFile(v.get<std::string>())) fail(w, "no template file \"" + v.get<std::string>() + "\"");
                throw;
            }
            break;
        case FieldKind::List: {
            if (!v.is_array()) fail(w, "expected list");
            // Has to come before any resize below, since the waiting entries hold addresses of
            // elements the resize may free.
            dropPendingIn(ctx, addr);
            const FieldKind ek = ops.element->kind;
            if (ek == FieldKind::ObjectRef || ek == FieldKind::ComponentRef) {
                // Every entry is checked before anything is queued, because a single numbered name
                // changes how the whole list is handled: it is then stored as one pending entry
                // instead of one for each element.
                bool numbered = false;
                for (size_t i = 0; i < v.size(); ++i) {
                    Where ew = w;
                    ew.field += "[" + std::to_string(i) + "]";
                    if (!v[i].is_null() && !v[i].is_string()) fail(ew, "expected object path or null");
                    numbered |= v[i].is_string() && isNumberedName(v[i].get<std::string>());
                }
                if (numbered) {
                    // How long the list is depends on what stands in the scene: filled at the end.
                    ops.resize(addr, 0);
                    PendingRef r{addr, &ops, "", base, w, ctx.owner, ctx.lists, true, {}};
                    for (auto& e : v)
                        r.entries.push_back(e.is_null() ? std::nullopt : std::optional<std::string>(e.get<std::string>()));
                    ctx.refs.push_back(std::move(r));
                    break;
                }
            }
            // The final size is set in one go, before any element is read. References queued in
            // the loop keep the element addresses, and growing the list step by step would move
            // the elements away from them.
            ops.resize(addr, v.size());
            // While the elements are read, each reference queued records this list, which is how
            // dropPendingIn finds it later.
            ctx.lists.push_back(addr);
            for (size_t i = 0; i < v.size(); ++i) {
                Where ew = w;
                ew.field += "[" + std::to_string(i) + "]";
                loadValue(*ops.element, ops.at(addr, i), v[i], ew, ctx, base);
            }
            ctx.lists.pop_back();
            break;
        }
        case FieldKind::Struct: {
            const StructInfo* info = typeRegistry().findStruct(ops.type);
            if (!info) fail(w, "struct " + demangle(ops.type) + " is not registered");
            loadStruct(*info, addr, v, w, ctx, base);
            break;
        }
    }
}

// Builds the paths shown in messages: "Units" and "Tank" give "Units/Tank", and an empty parent
// gives just "Tank".
std::string childPath(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

// Entries name their type with "component", so a field may be called "type".
constexpr const char* kTypeKey = "component";

// Writes one JSON entry onto a component. The keys "component" and "index" choose the component
// and aren't fields; "enabled" is handled apart because it isn't in the type's field table. Fields
// that aren't named keep their values.
void applyComponent(Component& c, const ComponentType& type, const json& entry, const Where& w, LoadContext& ctx,
                    Transform* base) {
    const Component* outer = ctx.owner;
    // Marks the component as the owner of each reference queued until the end of the loop, so that
    // dropObject can discard them if an override removes the object.
    ctx.owner = &c;
    for (auto& [key, val] : entry.items()) {
        if (key == kTypeKey || key == "index") continue;
        if (key == "enabled") {
            Where fw = w;
            fw.field = type.name + ".enabled";
            if (!val.is_boolean()) fail(fw, "expected bool");
            c.enabled_ = val.get<bool>();
            continue;
        }
        Where fw = w;
        fw.field = type.name + "." + key;
        const FieldInfo* f = type.field(key);
        if (!f) fail(fw, "unknown field");
        loadValue(*f->type, f->address(&c), val, fw, ctx, base);
    }
    ctx.owner = outer;
}

// Reads the type from the entry and looks it up in the registry, so a component can be named in
// JSON only after its type was registered.
const ComponentType& componentTypeOf(const json& entry, const Where& w) {
    if (!entry.is_object()) fail(w, "expected component (an object with \"type\")");
    const char* key = kTypeKey;
    if (!entry.contains(key) || !entry[key].is_string()) fail(w, "component without \"component\": \"TypeName\"");
    const std::string name = entry[key].get<std::string>();
    const ComponentType* t = componentRegistry().find(name);
    if (!t) fail(w, "unknown component type \"" + name + "\"");
    return *t;
}

// "spread" isn't listed: buildList strips it before it calls build, and build refuses it with a
// message of its own.
const std::vector<std::string> kNodeKeys = {"name", "tag", "layer", "active", "position", "rotation",
                                             "scale", "components", "children", "template", "overrides"};
// "name" isn't listed, so an override can't rename an object; only the node inside "replace" can
// carry a name.
const std::vector<std::string> kOverrideKeys = {"path", "paths", "remove", "replace", "apply", "tag", "layer", "active",
                                                "position", "rotation", "scale", "components", "children"};

SceneObject* build(const json& node, Scene& scene, Transform* parent, const std::string& file, const std::string& parentPath,
                  LoadContext& ctx, Transform* base, int depth);
void buildList(const json& nodes, Scene& scene, Transform* parent, const std::string& file, const std::string& parentPath,
               LoadContext& ctx, Transform* base, int depth);
void applyOverrides(SceneObject* root, const json& list, Scene& scene, const std::string& file,
                    const std::string& rootPath, LoadContext& ctx, Transform* base, int depth);

// An unknown key is an error, so a misspelt "postion" is reported instead of being ignored.
void checkKeys(const json& node, const std::vector<std::string>& keys, const Where& w) {
    for (auto& [key, val] : node.items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) fail(w, "unknown key \"" + key + "\"");
}

// The component an override entry names: by "index" among those of its type, else the
// first of its type no earlier entry took; nullptr when there is none.
Component* pickComponent(SceneObject& go, const ComponentType& type, const json& entry, const Where& w,
                         const std::vector<Component*>& taken) {
    // The index counts components of this type only. On an object with Light, Camera, Light, index
    // 1 of Light is the third component.
    if (entry.contains("index")) {
        Where fw = w;
        fw.field = type.name + ".index";
        const json& v = entry["index"];
        if (!v.is_number_integer() || v.get<int64_t>() < 0) fail(fw, "expected an integer >= 0");
        const auto want = v.get<int64_t>();
        int64_t n = 0;
        // n goes up only when the type matches, because && stops before n++ otherwise. If the loop
        // finds nothing, n is therefore the number of components of the type, which the message
        // below reports.
        for (auto& c : go.components_)
            if (c->typeName() == type.name && n++ == want) return c.get();
        fail(fw, "no " + type.name + " with index " + std::to_string(want) + " (the object has " + std::to_string(n) +
                     ")");
    }
    // Skipping the ones already taken lets two entries of one type, both without an index, edit
    // the first and the second component instead of the first one twice.
    for (auto& c : go.components_)
        if (c->typeName() == type.name && std::find(taken.begin(), taken.end(), c.get()) == taken.end()) return c.get();
    return nullptr;
}

// Properties, components and children of `node` onto an existing object.
void applyNode(SceneObject& go, const json& node, Scene& scene, const std::string& file, const std::string& path,
               LoadContext& ctx, Transform* base, bool isOverride, int depth) {
    // Each key is optional, and an absent one leaves the object as it is. The same code therefore
    // fills a new object and edits a template copy; isOverride only changes how component entries
    // find their target.
    Where w{file, path, ""};
    if (node.contains("tag")) {
        Where fw{file, path, "tag"};
        if (!node["tag"].is_string()) fail(fw, "expected string");
        const std::string tag = node["tag"].get<std::string>();
        if (!assets::isKnownTag(tag)) fail(fw, "unknown tag \"" + tag + "\" (add it to project.json)");
        go.setTag(tag);
    }
    if (node.contains("layer")) go.setLayer(layerFrom(node["layer"], Where{file, path, "layer"}));
    if (node.contains("active")) {
        if (!node["active"].is_boolean()) fail(Where{file, path, "active"}, "expected bool");
        go.switchedOn_ = node["active"].get<bool>();
    }
    Transform& t = go.transform();
    if (node.contains("position")) t.setLocalPosition(vec<3>(node["position"], Where{file, path, "position"}));
    if (node.contains("rotation")) t.setLocalRotation(math::fromEuler(vec<3>(node["rotation"], Where{file, path, "rotation"})));
    if (node.contains("scale")) t.setLocalScale(vec<3>(node["scale"], Where{file, path, "scale"}));
    if (node.contains("components")) {
        const json& comps = node["components"];
        if (!comps.is_array()) fail(Where{file, path, "components"}, "expected list");
        std::vector<Component*> matched;
        for (auto& entry : comps) {
            const ComponentType& type = componentTypeOf(entry, w);
            Component* target = nullptr;
            if (isOverride) target = pickComponent(go, type, entry, w, matched);
            else if (entry.contains("index")) fail(Where{file, path, type.name + ".index"}, "only on a template copy");
            // Reached with no target on a new object, or on a copy when earlier entries have taken
            // every component of the type. On a copy with one Light, two Light entries edit that
            // one and then add a second. An index that isn't there has already failed in
            // pickComponent.
            if (!target) target = go.addComponent(type.make(), false);
            // Indexed picks and new components are recorded too, so a later entry without an index
            // passes over them.
            matched.push_back(target);
            applyComponent(*target, type, entry, w, ctx, base);
        }
    }
    if (node.contains("children")) {
        const json& kids = node["children"];
        if (!kids.is_array()) fail(Where{file, path, "children"}, "expected list");
        // Children are built under the object beside those it already has: on a copy this adds to
        // the template's children and replaces none.
        buildList(kids, scene, &t, file, path, ctx, base, depth + 1);
    }
}

// Builds one node with everything under it and returns its top object. A node with "template"
// first builds the template's own root node here, one level deeper, and then edits the result; a
// plain node creates the object and fills it in.
SceneObject* build(const json& node, Scene& scene, Transform* parent, const std::string& file, const std::string& parentPath,
                  LoadContext& ctx, Transform* base, int depth) {
    // Also what ends a template that contains itself: each nested copy adds a level, so the
    // recursion stops with this message instead of using up the stack.
    if (depth > 64) fail(Where{file, parentPath, ""}, "objects nested deeper than 64 levels");
    if (!node.is_object()) fail(Where{file, parentPath, ""}, "expected object");
    std::string name = "Object";
    if (node.contains("name")) {
        if (!node["name"].is_string() || node["name"].get<std::string>().empty())
            fail(Where{file, parentPath, "name"}, "expected non-empty string");
        name = node["name"].get<std::string>();
        // '/' separates the steps of a path, so an object with one in its name couldn't be named
        // by a reference or an override.
        if (name.find('/') != std::string::npos) fail(Where{file, parentPath, "name"}, "a name can't hold '/'");
    }
    const std::string path = childPath(parentPath, name);
    if (node.contains("spread")) fail(Where{file, path, "spread"}, "only in a list of objects (\"children\" or \"objects\")");
    if (node.contains("template")) {
        if (!node["template"].is_string()) fail(Where{file, path, "template"}, "expected template path");
        const std::string tfile = node["template"].get<std::string>();
        if (const auto problem = assets::pathProblem(tfile)) fail(Where{file, path, "template"}, "\"" + tfile + "\": " + *problem);
        if (!assets::isFile(tfile)) fail(Where{file, path, "template"}, "no template file \"" + tfile + "\"");
        // The build after this gets a null base, and the loop that follows ties the new references
        // to the copy. It compares the file as well, because references queued earlier by a scene
        // file also have a null base and must keep counting from the scene root. A template nested
        // inside has been through its own loop by then.
        TemplateRef tr = assets::loadTemplate(tfile);
        // Inside the template, references are relative to its own root.
        SceneObject* go = build(tr.asset()->root, scene, parent, tr.asset()->file, parentPath, ctx, nullptr, depth + 1);
        // Fix up: the template's pending refs (added during the build above) use the copy root.
        for (auto& r : ctx.refs)
            if (r.base == nullptr && r.where.file == tr.asset()->file && r.address) r.base = &go->transform();
        // A node that gives no name leaves the copy with the name from its template.
        go->setName(name == "Object" && !node.contains("name") ? go->name() : name);
        // Taken from the object and not from the node, since the name may have come from the
        // template.
        const std::string copyPath = childPath(parentPath, go->name());
        checkKeys(node, kNodeKeys, Where{file, copyPath, ""});
        // Overrides run before the node's own keys. They can't reach children which this node
        // adds, and where both touch the copy's root the node's own keys win.
        if (node.contains("overrides")) applyOverrides(go, node["overrides"], scene, file, copyPath, ctx, base, depth);
        applyNode(*go, node, scene, file, copyPath, ctx, base, true, depth);
        return go;
    }
    SceneObject* go = scene.createObject(name, parent);
    checkKeys(node, kNodeKeys, Where{file, path, ""});
    if (node.contains("overrides"))
        fail(Where{file, path, "overrides"}, "only on a template copy (a node with \"template\")");
    applyNode(*go, node, scene, file, path, ctx, base, false, depth);
    return go;
}

// A list of nodes, each node with "spread" standing for its copies in its place.
void buildList(const json& nodes, Scene& scene, Transform* parent, const std::string& file, const std::string& parentPath,
               LoadContext& ctx, Transform* base, int depth) {
    for (auto& node : nodes) {
        // A node that isn't an object goes to build as well, which reports it.
        if (!node.is_object() || !node.contains("spread")) {
            build(node, scene, parent, file, parentPath, ctx, base, depth);
            continue;
        }
        // Needed for the error text only: a usable name is put in the path, otherwise the message
        // names the parent.
        const bool named = node.contains("name") && node["name"].is_string() && !node["name"].get<std::string>().empty();
        const std::string where = named ? childPath(parentPath, node["name"].get<std::string>()) : parentPath;
        std::vector<spread::Copy> copies;
        try {
            copies = spread::expand(node);
        } catch (const spread::Error& e) {
            fail(Where{file, where, e.field}, e.what());
        }
        json one = node;
        // build refuses "spread", so the shared node is stripped once and reused, with only name
        // and position set anew for each copy.
        one.erase("spread");
        for (auto& c : copies) {
            one["name"] = c.name;
            one["position"] = c.position;
            SceneObject* go = build(one, scene, parent, file, parentPath, ctx, base, depth);
            // Without edits of its own the copy is finished. Otherwise they follow the same order
            // as in build, overrides first and then the node's keys, after what all copies share
            // has been applied.
            if (!c.each) continue;
            // This copy's own edits, on top of what every copy shares.
            const std::string path = childPath(parentPath, go->name());
            if (c.each->contains("overrides")) {
                if (!node.contains("template"))
                    fail(Where{file, path, "overrides"}, "only on a template copy (a node with \"template\")");
                applyOverrides(go, (*c.each)["overrides"], scene, file, path, ctx, base, depth);
            }
            applyNode(*go, *c.each, scene, file, path, ctx, base, true, depth);
        }
    }
}

// Collects the components of the object and of everything below it, with an explicit stack instead
// of recursion. The order is that of the walk; the callers only test membership.
std::vector<const Component*> subtreeComponents(const SceneObject& go) {
    std::vector<const Component*> out;
    std::vector<const Transform*> stack{&go.transform()};
    while (!stack.empty()) {
        const Transform* t = stack.back();
        stack.pop_back();
        for (auto& c : t->sceneObject().components_) out.push_back(c.get());
        for (const Transform* k : t->children()) stack.push_back(k);
    }
    return out;
}

// Frees an object of a copy being built, with its subtree and the references its
// components still wait for.
void dropObject(SceneObject& go, Scene& scene, LoadContext& ctx) {
    // The list is made and the references dropped while the components still exist. Afterwards
    // resolveAll would write through addresses inside freed components.
    const auto gone = subtreeComponents(go);
    std::erase_if(ctx.refs,
                  [&](const PendingRef& r) { return std::find(gone.begin(), gone.end(), r.owner) != gone.end(); });
    // go dangles from here on, so a caller has to read its name, parent or sibling index before
    // calling this function.
    scene.freeObject(&go);
}

// A removed object that the rest of the copy refers to is the remover's fault, not the template's.
void checkUnreferenced(const SceneObject& go, const LoadContext& ctx, const Where& w) {
    const auto gone = subtreeComponents(go);
    for (auto& r : ctx.refs) {
        // Skips references counted from the scene root and those held by the removed subtree
        // itself, which disappear along with it.
        if (!r.base || std::find(gone.begin(), gone.end(), r.owner) != gone.end()) continue;
        std::vector<std::string> paths{r.path};
        for (auto& e : r.entries)
            if (e && !isNumberedName(*e)) paths.push_back(*e);  // numbered names only count what is there
        for (auto& p : paths) {
            // A whole-list entry has an empty path of its own, skipped here; its real paths are in
            // entries. "." names the base object and a leading '/' starts at the scene root, so
            // neither is looked up in the copy.
            if (p.empty() || p.front() == '/' || p == ".") continue;
            const Transform* to = r.base->find(p);
            if (to && to->isChildOf(&go.transform())) fail(w, "still referred to (" + r.where.text() + ")");
        }
    }
}

void applyOverrideTo(SceneObject& target, const json& o, Scene& scene, const std::string& file, const std::string& path,
                     const std::string& at, LoadContext& ctx, Transform* base, int depth);

// Edits of a template copy by path, in list order: each path is looked up in the copy as the
// earlier entries left it. Values and references are the instance's file's own, as on its root.
// `root` is the copy's root, or nullptr for a scene built on a base scene: its paths start at the scene root.
void applyOverrides(SceneObject* root, const json& list, Scene& scene, const std::string& file,
                    const std::string& rootPath, LoadContext& ctx, Transform* base, int depth) {
    if (!list.is_array()) fail(Where{file, rootPath, "overrides"}, "expected list");
    // An "apply" chain comes back to this function without passing through build, so the depth
    // limit is tested here as well.
    if (depth > 64) fail(Where{file, rootPath, "overrides"}, "edits nested deeper than 64 levels (a template applied to itself?)");
    Transform* rootT = root ? &root->transform() : nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        const json& o = list[i];
        const std::string at = "overrides[" + std::to_string(i) + "]";
        if (!o.is_object()) fail(Where{file, rootPath, at}, "expected object");
        checkKeys(o, kOverrideKeys, Where{file, rootPath, at});
        // These two take the object away, so other edits in the same entry would have nothing to
        // act on. As only path, paths and the key itself are let through, "remove" and "replace"
        // also exclude each other.
        for (const char* whole : {"remove", "replace"}) {
            if (!o.contains(whole)) continue;
            for (auto& [key, val] : o.items())
                if (key != "path" && key != "paths" && key != whole)
                    fail(Where{file, rootPath, at}, "\"" + key + "\" can't go with \"" + whole + "\"");
        }
        // One entry may edit several objects alike: "paths" lists them.
        std::vector<std::pair<std::string, std::string>> rels;  // (path, its place for messages)
        if (o.contains("path") && o.contains("paths")) fail(Where{file, rootPath, at}, "\"path\" can't go with \"paths\"");
        const char* expected = root ? "expected the path of an object in the copy (\".\" for its root)"
                                    : "expected the path of an object";
        if (o.contains("paths")) {
            if (!o["paths"].is_array() || o["paths"].empty())
                fail(Where{file, rootPath, at + ".paths"}, "expected a list of object paths");
            for (size_t k = 0; k < o["paths"].size(); ++k) {
                const std::string place = at + ".paths[" + std::to_string(k) + "]";
                const json& p = o["paths"][k];
                if (!p.is_string() || p.get<std::string>().empty()) fail(Where{file, rootPath, place}, expected);
                rels.emplace_back(p.get<std::string>(), place);
            }
        } else {
            if (!o.contains("path") || !o["path"].is_string() || o["path"].get<std::string>().empty())
                fail(Where{file, rootPath, at + ".path"}, expected);
            rels.emplace_back(o["path"].get<std::string>(), at + ".path");
        }
        // Paths are looked up one at a time, after the edits made through the ones before. An
        // entry that removes "A" and then "A/B" fails on the second, because "A" took its children
        // with it.
        for (auto& [rel, place] : rels) {
            Transform* t = nullptr;
            if (rel == ".") {
                if (!rootT) fail(Where{file, rootPath, place}, "a scene has no root object: name one");
                if (o.contains("remove") || o.contains("replace"))
                    fail(Where{file, rootPath, place}, "the copy's root can't be removed or replaced");
                t = rootT;
            } else if (rootT) {
                t = rootT->find(rel);
            } else if (SceneObject* g = scene.find(rel)) {
                t = &g->transform();
            }
            if (!t) fail(Where{file, rootPath, place}, "no object at \"" + rel + "\"");
            // The path is put together from the objects' real names by climbing up to the copy's
            // root. For a Gun under Turret in the copy "Units/Tank" the loop gives "Turret/Gun"
            // and the result is "Units/Tank/Turret/Gun". For a scene rootT is null, so the climb
            // goes to the top.
            std::string path = rootPath;
            if (t != rootT) {
                path = t->sceneObject().name();
                for (Transform* p = t->parent(); p != rootT; p = p->parent()) path = p->sceneObject().name() + "/" + path;
                path = childPath(rootPath, path);
            }
            applyOverrideTo(t->sceneObject(), o, scene, file, path, at, ctx, base, depth);
        }
    }
}

// Performs one entry on one object: remove it, put a new one in its place, or edit it. In the
// first two cases target is freed during the call and must not be used afterwards.
void applyOverrideTo(SceneObject& target, const json& o, Scene& scene, const std::string& file, const std::string& path,
                     const std::string& at, LoadContext& ctx, Transform* base, int depth) {
    Transform* t = &target.transform();
    if (o.contains("remove")) {
        // Only the literal true is accepted; "remove": false is an error, not a way to switch the
        // entry off.
        if (o["remove"] != true) fail(Where{file, path, at + ".remove"}, "expected true");
        checkUnreferenced(target, ctx, Where{file, path, at + ".remove"});
        dropObject(target, scene, ctx);
    } else if (o.contains("replace")) {
        json node = o["replace"];
        if (!node.is_object()) fail(Where{file, path, at + ".replace"}, "expected object");
        // The new object takes the old one's place: parent, order and, unless it names one, name.
        if (!node.contains("name")) node["name"] = target.name();
        // Parent and position are read now, because target and t are gone after dropObject.
        // References from elsewhere in the copy stay queued and are looked up by path later, so
        // they find the new object if it answers to the same path.
        Transform* parent = t->parent();
        const int index = t->siblingIndex();
        dropObject(target, scene, ctx);
        // Passes the path without its last step, as build adds the name itself: "Units/Tank/Gun"
        // becomes "Units/Tank", and a path with no slash becomes empty.
        SceneObject* fresh = build(node, scene, parent, file, path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/')),
                                   ctx, base, depth + 1);
        // Gives the new object the old one's position among its siblings, which building it
        // doesn't do.
        fresh->transform().setSiblingIndex(index);
    } else {
        if (o.contains("apply")) {
            // The edits another template makes to its own root (its keys and overrides, not what
            // it copies), made here; its values and references are its own, from this object.
            const json& a = o["apply"];
            if (!a.is_string()) fail(Where{file, path, at + ".apply"}, "expected template path");
            const std::string tfile = a.get<std::string>();
            if (const auto problem = assets::pathProblem(tfile))
                fail(Where{file, path, at + ".apply"}, "\"" + tfile + "\": " + *problem);
            if (!assets::isFile(tfile)) fail(Where{file, path, at + ".apply"}, "no template file \"" + tfile + "\"");
            const TemplateRef tr = assets::loadTemplate(tfile);
            const json& edits = tr.asset()->root;
            // With t as base, references in the applied template count from this object. The base
            // isn't null, so the loops that tie references to a copy's root leave them alone.
            if (edits.contains("overrides")) applyOverrides(&target, edits["overrides"], scene, tfile, path, ctx, t, depth + 1);
            applyNode(target, edits, scene, tfile, path, ctx, t, true, depth + 1);
        }
        // Comes after "apply", so where both set the same key this entry's value wins.
        applyNode(target, o, scene, file, path, ctx, base, true, depth + 1);
    }
}

// The object a reference path names, or null: from the scene root ('/' first, or no base), else from `base`.
SceneObject* findTarget(const std::string& p, Transform* base, Scene& scene) {
    // A path from the root is tried in the scene being filled first. The runtime-wide search is
    // only a fallback for a scene already loaded, as when a template is instantiated during play.
    if (!p.empty() && p.front() == '/') {
        SceneObject* target = scene.find(p);
        if (!target && Runtime::exists() && scene.loaded) target = Runtime::current().find(p);
        return target;
    }
    if (base) {
        if (p.empty() || p == ".") return &base->sceneObject();
        Transform* t = base->find(p);
        return t ? &t->sceneObject() : nullptr;
    }
    return scene.find(p);
}

// Turns a found object into what the field holds: the object itself for an object reference,
// otherwise the component of the field's type. It throws when either is absent, so the result is
// never null; null entries of a list don't come through here.
Object* asTarget(const TypeOps& ops, SceneObject* target, const std::string& path, const Where& w) {
    if (!target) fail(w, "no object at \"" + path + "\"");
    if (ops.kind == FieldKind::ObjectRef) return target;
    Component* c = ops.pick(*target);
    if (!c) fail(w, "no " + demangle(ops.type) + " on \"" + path + "\"");
    return c;
}

Object* resolveOne(const PendingRef& r, Scene& scene) {
    return asTarget(*r.ops, findTarget(r.path, r.base, scene), r.path, r.where);
}

// "Rus/Wave1_Soldier*": the children of "Rus" named Wave1_Soldier and a number, by number.
std::vector<std::pair<SceneObject*, std::string>> numbered(const std::string& pattern, Transform* base, Scene& scene,
                                                           const Where& w) {
    // Drops the '*' and splits at the last slash: "Rus/Wave1_Soldier*" gives the parent "Rus" and
    // the stem "Wave1_Soldier".
    const std::string body = pattern.substr(0, pattern.size() - 1);
    const size_t slash = body.rfind('/');
    const std::string parentPath = slash == std::string::npos ? "" : body.substr(0, slash);
    const std::string stem = slash == std::string::npos ? body : body.substr(slash + 1);
    std::vector<Transform*> pool;
    // With a parent in the pattern its children are searched. A slash at position 0, as in
    // "/Soldier*", means the scene's roots; no slash at all means the base's children, or the
    // roots when there is no base.
    if (slash != std::string::npos && slash != 0) {
        SceneObject* parent = findTarget(parentPath, base, scene);
        if (!parent) fail(w, "no object at \"" + parentPath + "\"");
        pool = parent->transform().children();
    } else if (base && (body.empty() || body.front() != '/')) {
        pool = base->children();
    } else {
        pool = scene.roots();
    }
    std::vector<std::pair<uint64_t, Transform*>> found;
    for (Transform* t : pool) {
        const std::string& n = t->sceneObject().name();
        // The name must be longer than the stem, so "Wave1_Soldier" without a number doesn't match
        // its own pattern.
        if (n.size() <= stem.size() || n.compare(0, stem.size(), stem) != 0) continue;
        const std::string digits = n.substr(stem.size());
        // At most 18 digits always fit in 64 bits, so stoull below can't overflow. Anything
        // besides digits after the stem rules a name out: "Soldier2b" doesn't match "Soldier*".
        if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        found.emplace_back(std::stoull(digits), t);
    }
    if (found.empty()) fail(w, "no object matches \"" + pattern + "\"");
    // Sorted by value and not by text, so Soldier2 comes before Soldier10. Equal numbers such as 1
    // and 01 keep the order in which the objects stand.
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::pair<SceneObject*, std::string>> out;
    const std::string prefix = slash == std::string::npos ? "" : body.substr(0, slash + 1);
    for (auto& [n, t] : found) out.emplace_back(&t->sceneObject(), prefix + t->sceneObject().name());
    return out;
}

void resolveList(const PendingRef& r, Scene& scene) {
    // All targets are found before the list is touched: its length is known only then, and one
    // resize keeps the element addresses valid while they are filled. [null, "Flag", "Soldier*"]
    // with three soldiers in place gives five elements.
    std::vector<Object*> targets;
    for (size_t i = 0; i < r.entries.size(); ++i) {
        Where ew = r.where;
        ew.field += "[" + std::to_string(i) + "]";
        if (!r.entries[i]) {
            targets.push_back(nullptr);
        } else if (isNumberedName(*r.entries[i])) {
            for (auto& [obj, path] : numbered(*r.entries[i], r.base, scene, ew))
                targets.push_back(asTarget(*r.ops->element, obj, path, ew));
        } else {
            targets.push_back(asTarget(*r.ops->element, findTarget(*r.entries[i], r.base, scene), *r.entries[i], ew));
        }
    }
    r.ops->resize(r.address, targets.size());
    for (size_t i = 0; i < targets.size(); ++i) r.ops->element->assign(r.ops->at(r.address, i), targets[i]);
}

// Call it once everything is built and all overrides are done, since paths are looked up in the
// scene as it stands now. The first path that can't be resolved throws, and the references after
// it stay unset.
void resolveAll(LoadContext& ctx, Scene& scene) {
    for (auto& r : ctx.refs) {
        if (r.wholeList) resolveList(r, scene);
        else r.ops->assign(r.address, resolveOne(r, scene));
    }
    ctx.refs.clear();
}

json parseFile(const std::string& rel) {
    const std::string text = assets::readText(rel);
    json j;
    jsontext::Problem problem;
    if (!jsontext::parse(text, j, problem)) throw AssetError(assets::display(rel) + ": " + problem.text());
    return j;
}

// What was read from the asset root: its project file and its parsed templates
// (immutable, shared by every runtime). Only the current root's is kept;
// setRoot, even to the same folder, starts afresh.
struct RootFiles {
    assets::Project project;
    bool projectLoaded = false;
    // Keyed by the path exactly as written, so two spellings of one file make two entries.
    std::map<std::string, std::shared_ptr<const TemplateAsset>> templates;
};

RootFiles& rootFiles() {
    static RootFiles f;
    return f;
}

std::map<std::string, std::shared_ptr<const TemplateAsset>>& templateCache() { return rootFiles().templates; }

const std::map<std::string, Color>& colourNames() { return rootFiles().project.colours; }

std::vector<std::pair<std::string, assets::SceneCheck>>& sceneChecks() {
    static std::vector<std::pair<std::string, assets::SceneCheck>> checks;
    return checks;
}

void runSceneChecks(const Scene& scene, const std::string& rel) {
    // A check reports a fault by throwing, which ends the load; the checks after it don't run.
    for (const auto& [name, check] : sceneChecks()) check(scene, rel);
}

}  // namespace

namespace assets {

// Goes from the executable up past its folder: "/opt/game/bin/brask" gives
// "/opt/game/share/brask/assets". The folder counts only if it holds project.json; otherwise the
// result is empty, and the caller tries the next place.
std::filesystem::path installedRoot(const std::filesystem::path& executable) {
    if (executable.empty()) return {};
    const auto dir = executable.parent_path().parent_path() / "share" / "brask" / "assets";
    std::error_code ec;
    return std::filesystem::is_regular_file(dir / "project.json", ec) ? dir : std::filesystem::path{};
}

std::filesystem::path defaultRoot() {
    // The environment variable comes first, so it overrides an installed copy. Set but empty
    // counts as not set.
    if (const char* env = std::getenv("BRASK_ASSETS"); env && *env) return env;
    // An installed game finds its assets beside its prefix, wherever that was put.
    std::error_code ec;
    // The link names the running executable on Linux. Where it can't be read, read_symlink gives
    // an empty path, installedRoot returns empty and the fallback below is used.
    if (auto dir = installedRoot(std::filesystem::read_symlink("/proc/self/exe", ec)); !ec && !dir.empty()) return dir;
    return BRASK_SOURCE_ASSETS;
}

void setRoot(const std::filesystem::path& r) {
    rootPath() = r;
    // Assigned in place: a Project reference obtained from loadProject earlier still refers to
    // this object and now sees it reset. Layer names aren't touched here; the next loadProject
    // clears them.
    rootFiles() = RootFiles{};
}

const std::filesystem::path& root() { return rootPath(); }

// Joining with an absolute path drops the root and yields that path alone, which readText depends
// on for absolute names.
std::filesystem::path resolve(const std::string& rel) { return rootPath() / rel; }

std::string display(const std::string& rel) { return (rootPath() / rel).string(); }

// Looks at the text only, never at the disk. Returns what is wrong, for the caller to put in its
// message, or nothing when the name is acceptable.
std::optional<std::string> pathProblem(const std::string& rel) {
    if (rel.empty()) return "an empty file name";
    if (rel.find('\0') != std::string::npos) return "a file name can't hold a NUL";
    // Room for the root in front; the kernel's own limits are 255 a name, 4096 a path.
    if (rel.size() > 1024) return "file name too long";
    if (rel.front() == '/' || rel.front() == '\\') return "asset paths stay inside the asset folder";
    size_t start = 0;
    // Goes through the parts between slashes. Whole parts are compared, so "a/../b" is refused
    // while "..a" is an ordinary name. The last part ends at rel.size(), which puts start one past
    // it and ends the loop.
    while (start <= rel.size()) {
        const size_t end = std::min(rel.find('/', start), rel.size());
        const std::string_view part(rel.data() + start, end - start);
        if (part == "..") return "asset paths stay inside the asset folder";
        if (part.size() > 255) return "file name too long";
        start = end + 1;
    }
    return std::nullopt;
}

bool isFile(const std::string& rel) {
    if (pathProblem(rel)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(resolve(rel), ec);
}

// Shifting by 20 multiplies by 1048576, so the limits are 32 MiB for JSON and 64 MiB for anything
// else.
std::uintmax_t sizeLimitFor(const std::string& rel) {
    const std::string ext = std::filesystem::path(rel).extension().string();
    return ext == ".json" ? std::uintmax_t{32} << 20 : std::uintmax_t{64} << 20;
}

std::string readText(const std::string& rel, std::uintmax_t maxBytes) {
    // A file the program itself names (a test's scene, say) may be absolute; one a
    // file names goes through pathProblem where it is read from that file.
    const bool absolute = !rel.empty() && rel.front() == '/';
    // An absolute name is tested without its leading slash, which pathProblem would refuse; the
    // other rules still hold for it.
    if (const auto problem = pathProblem(absolute ? rel.substr(1) : rel))
        throw AssetError(display(rel) + ": " + *problem);
    const std::filesystem::path file = resolve(rel);
    std::error_code ec;
    const auto st = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(st)) throw AssetError(display(rel) + ": can't be read");
    // A FIFO would block the load for ever and a device could grow without end.
    if (!std::filesystem::is_regular_file(st)) throw AssetError(display(rel) + ": is not a regular file");
    // A maxBytes of 0 means the usual limit for the file's extension.
    const std::uintmax_t limit = maxBytes ? maxBytes : sizeLimitFor(rel);
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) throw AssetError(display(rel) + ": can't be read");
    if (size > limit)
        throw AssetError(display(rel) + ": is larger than " + std::to_string(limit >> 20) + " MiB");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw AssetError(display(rel) + ": can't be read");
    std::string text;
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    // The buffer has the size measured before opening. A file that got shorter in between gives
    // fewer bytes and is reported, instead of returning text padded with zeros.
    if (in.gcount() != static_cast<std::streamsize>(size) || in.bad()) throw AssetError(display(rel) + ": can't be read");
    return text;
}

// Reads project.json once per root and then returns the stored result. Loads of scenes and
// templates begin with this call, since they depend on the tags, colours and layer names it
// provides.
const Project& loadProject() {
    RootFiles& files = rootFiles();
    if (files.projectLoaded) return files.project;
    layers::clearNames();  // this project's names only, none left from another root
    const std::string file = "project.json";
    const json j = parseFile(file);
    // Filled apart and stored only when the whole file is good. After a failure projectLoaded is
    // still false, so the next call reads the file again.
    Project p;
    Where w{file, "", ""};
    if (!j.is_object()) fail(w, "expected object");
    for (auto& [key, val] : j.items()) {
        Where fw{file, "", key};
        if (key == "layers") {
            if (!val.is_object()) fail(fw, "expected object of layer number -> name");
            for (auto& [num, name] : val.items()) {
                int i = -1;
                try { i = std::stoi(num); } catch (...) {}
                // Converting back and comparing catches what stoi tolerates: "07" and "3x" parse
                // as 7 and 3 but don't read the same again. Text that isn't a number leaves i at
                // -1.
                if (i < 0 || i > 31 || std::to_string(i) != num) fail(fw, "layer \"" + num + "\" is not 0..31");
                if (!name.is_string()) fail(fw, "expected layer name");
                layers::setName(i, name.get<std::string>());
            }
        } else if (key == "tags") {
            if (!val.is_array()) fail(fw, "expected list of tags");
            for (auto& t : val) {
                if (!t.is_string()) fail(fw, "expected string");
                p.tags.push_back(t.get<std::string>());
            }
        } else if (key == "colours") {
            if (!val.is_object()) fail(fw, "expected object of colour name -> colour");
            for (auto& [name, c] : val.items()) {
                Where cw{file, "", "colours." + name};
                if (name.empty() || name[0] == '#') fail(cw, "a colour name can't be empty or start with '#'");
                // colour() looks names up in the stored project and not in p, so an entry can't be
                // defined by the name of another one in this same file.
                p.colours[name] = colour(c, cw);
            }
        } else if (key == "fixedDeltaTime") {
            p.fixedDeltaTime = number(val, fw);
            // Zero is excluded and 0.1 included: 0.02 passes, 0 and 0.2 fail.
            if (!(p.fixedDeltaTime > 0.f && p.fixedDeltaTime <= 0.1f)) fail(fw, "expected a step in (0, 0.1]");
        } else if (key.rfind("_", 0) == 0 || key == "physics" || key == "navigation" || key == "settings") {
            // Sections read by other modules.
        } else {
            fail(fw, "unknown key");
        }
    }
    // These two tags exist in every project; the search keeps them from being listed twice when
    // the file names them too.
    for (const char* builtin : {"Untagged", "MainCamera"})
        if (std::find(p.tags.begin(), p.tags.end(), builtin) == p.tags.end()) p.tags.push_back(builtin);
    files.project = std::move(p);
    files.projectLoaded = true;
    return files.project;
}

bool isKnownTag(const std::string& tag) {
    const auto& tags = loadProject().tags;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

TemplateRef loadTemplate(const std::string& rel) {
    loadProject();  // layer names and tags
    auto& cache = templateCache();
    if (auto it = cache.find(rel); it != cache.end()) return TemplateRef(it->second, rel);
    json j = parseFile(rel);
    // Exactly one key is allowed, so a stray key beside "object" is an error as well.
    if (!j.is_object() || !j.contains("object") || j.size() != 1)
        throw AssetError(display(rel) + ": expected {\"object\": {...}}");
    auto asset = std::make_shared<TemplateAsset>();
    asset->file = rel;
    asset->root = std::move(j["object"]);
    // Stored before the check below, which matters for a template that contains itself: the inner
    // loadTemplate finds this entry and the depth limit in build ends the recursion. Stored later,
    // each level would parse the file and start a new check from depth 0.
    cache[rel] = asset;
    // Check it once by building a scratch copy.
    try {
        Scene scratch("check", -1, nullptr);
        LoadContext ctx;
        ctx.scene = &scratch;
        SceneObject* go = build(asset->root, scratch, nullptr, rel, "", ctx, nullptr, 0);
        // The scratch copy's own references count from its root, as they will in a real copy.
        // Those of nested templates already have a base.
        for (auto& r : ctx.refs)
            if (!r.base && r.where.file == rel) r.base = &go->transform();
        for (auto& r : ctx.refs) {
            bool scenePath = !r.path.empty() && r.path.front() == '/';
            for (auto& e : r.entries) scenePath |= e && !e->empty() && e->front() == '/';
            // A null ops only marks the entry for the erase below. One scene path in a whole list
            // puts off the entire list, its relative entries included, until a real copy is made.
            if (scenePath) r.ops = nullptr;  // scene paths: checked when copied
        }
        std::erase_if(ctx.refs, [](const PendingRef& r) { return r.ops == nullptr; });
        resolveAll(ctx, scratch);
    } catch (...) {
        // Without this the next load would find the entry and hand out a template that failed its
        // check.
        cache.erase(rel);
        throw;
    }
    return TemplateRef(asset, rel);
}

// Forgets the templates but keeps the project, unlike setRoot.
void clearTemplateCache() { templateCache().clear(); }

static std::vector<std::pair<std::string, ProjectCheck>>& projectChecks() {
    static std::vector<std::pair<std::string, ProjectCheck>> checks;
    return checks;
}

void addProjectCheck(const std::string& name, ProjectCheck check) {
    auto& checks = projectChecks();
    for (auto& entry : checks)
        if (entry.first == name) {
            // A name registered again replaces the earlier check, so registering twice doesn't run
            // it twice.
            entry.second = std::move(check);
            return;
        }
    checks.emplace_back(name, std::move(check));
}

void addSceneCheck(const std::string& name, SceneCheck check) {
    auto& checks = sceneChecks();
    for (auto& entry : checks)
        if (entry.first == name) {
            entry.second = std::move(check);
            return;
        }
    checks.emplace_back(name, std::move(check));
}

namespace {

// A scene file's objects, after those of its base scene and the edits it makes to them.
void buildSceneFile(Scene& scene, const std::string& rel, LoadContext& ctx, std::vector<std::string>& chain) {
    const json j = parseFile(rel);
    Where w{rel, "", ""};
    if (!j.is_object()) fail(w, "expected object");
    for (auto& [key, val] : j.items())
        if (key != "objects" && key != "base" && key != "overrides") fail(w, "unknown key \"" + key + "\"");
    if (j.contains("base")) {
        Where bw{rel, "", "base"};
        if (!j["base"].is_string()) fail(bw, "expected scene file path");
        const std::string b = j["base"].get<std::string>();
        if (const auto problem = assets::pathProblem(b)) fail(bw, "\"" + b + "\": " + *problem);
        if (!assets::isFile(b)) fail(bw, "no scene file \"" + b + "\"");
        // chain lists the files whose bases are being read, outermost first. This file is added
        // before the search, so a scene naming itself as its base is caught as well as a longer
        // circle.
        chain.push_back(rel);
        if (std::find(chain.begin(), chain.end(), b) != chain.end()) fail(bw, "\"" + b + "\" is built on this file");
        if (chain.size() > 8) fail(bw, "bases nested deeper than 8 files");
        // The base is built into the same scene with the same context, so its references stay
        // queued and are resolved only after this file has made its edits.
        buildSceneFile(scene, b, ctx, chain);
        chain.pop_back();
    } else if (j.contains("overrides")) {
        fail(Where{rel, "", "overrides"}, "only on a scene with a \"base\"");
    }
    // Runs before this file's own objects are built, so the overrides can reach what comes from
    // the base only. With no root object, their paths start at the scene root.
    if (j.contains("overrides")) applyOverrides(nullptr, j["overrides"], scene, rel, "", ctx, nullptr, 0);
    if (j.contains("objects") && !j["objects"].is_array()) fail(w, "expected \"objects\": [...]");
    // With a base the objects may be left out: such a scene is its base plus the edits.
    if (!j.contains("objects") && !j.contains("base")) fail(w, "expected \"objects\": [...]");
    if (j.contains("objects")) buildList(j["objects"], scene, nullptr, rel, "", ctx, nullptr, 0);
}

}  // namespace

// The order matters: names from the project, then all objects, then references, and the scene
// checks last, when everything is in place. On an error the objects built so far are still in the
// scene.
void loadSceneFile(Scene& scene, const std::string& rel) {
    loadProject();
    LoadContext ctx;
    ctx.scene = &scene;
    std::vector<std::string> chain;
    buildSceneFile(scene, rel, ctx, chain);
    resolveAll(ctx, scene);
    runSceneChecks(scene, rel);
}

void check(const std::string& rel) {
    loadProject();
    // Templates are told apart by their folder alone. Loading one is its check, and one already in
    // the cache isn't checked again.
    if (rel.rfind("templates/", 0) == 0) {
        loadTemplate(rel);
        return;
    }
    Scene scratch("check", -1, nullptr);
    loadSceneFile(scratch, rel);
}

// JSON files that checkAll must leave alone, as they lie in the scanned folders but are neither
// scenes nor templates.
static std::vector<std::string>& dataFiles() {
    static std::vector<std::string> files{"scenes/build.json"};
    return files;
}

void dataFile(const std::string& rel) {
    if (std::find(dataFiles().begin(), dataFiles().end(), rel) == dataFiles().end()) dataFiles().push_back(rel);
}

std::vector<std::string> checkAll() {
    std::vector<std::string> errors;
    try {
        loadProject();
    } catch (const AssetError& e) {
        errors.push_back(e.what());
        // Nothing else can be judged without the project, so its fault is the only one returned.
        return errors;
    }
    if (!projectChecks().empty()) {
        try {
            const std::string text = readText("project.json");
            for (const auto& [name, projectCheck] : projectChecks()) {
                // Caught for each check, so one that fails doesn't hide the findings of the rest.
                try {
                    projectCheck(text);
                } catch (const AssetError& e) { errors.push_back(e.what()); }
            }
        } catch (const AssetError& e) { errors.push_back(e.what()); }
    }
    std::vector<std::string> files;
    for (const char* dir : {"templates", "scenes"}) {
        const auto d = resolve(dir);
        std::error_code ec;
        if (!std::filesystem::is_directory(d, ec)) continue;
        for (auto it = std::filesystem::recursive_directory_iterator(d, ec); !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec)) {
            const auto& e = *it;
            std::error_code kind;
            if (e.is_regular_file(kind) && e.path().extension() == ".json") {
                // Relative to the root and with forward slashes, the form that check and dataFiles
                // compare against.
                std::string rel = std::filesystem::relative(e.path(), rootPath()).generic_string();
                if (std::find(dataFiles().begin(), dataFiles().end(), rel) == dataFiles().end())
                    files.push_back(std::move(rel));
            }
        }
        if (ec) errors.push_back(display(dir) + ": can't be listed (" + ec.message() + ")");
    }
    // Directory listings come in no fixed order; sorting keeps the report the same from run to
    // run.
    std::sort(files.begin(), files.end());
    std::map<std::string, std::string> failed, said;  // file -> its fault: after the file's name, whole
    for (auto& f : files) {
        try {
            check(f);
        } catch (const AssetError& e) {
            const std::string what = e.what(), prefix = display(f) + ": ";
            // With its own file name cut off, a fault can be compared between files:
            // "<root>/scenes/a.json: x" and "<root>/scenes/b.json: x" both leave "x".
            failed[f] = what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what;
            said[f] = what;
        }
    }
    for (auto& f : files) {
        const auto mine = failed.find(f);
        if (mine == failed.end()) continue;
        // A scene that fails as a base it is built on fails (a scene check
        // finding the same part missing) tells nothing new.
        bool inherited = false;
        std::string at = f;
        // Climbs from base to base, for as many steps as a scene may have bases. If one of them
        // failed with the same text, the fault is told there and this file is left out; a file
        // that can't be parsed has no known base and ends the climb.
        for (int depth = 0; depth < 8 && !inherited; ++depth) {
            std::string base;
            try {
                const json j = parseFile(at);
                if (j.is_object() && j.contains("base") && j["base"].is_string()) base = j["base"].get<std::string>();
            } catch (const AssetError&) {}
            if (base.empty() || pathProblem(base)) break;
            const auto it = failed.find(base);
            inherited = it != failed.end() && it->second == mine->second;
            at = base;
        }
        if (!inherited) errors.push_back(said[f]);
    }
    try {
        // The constructor reads the scene list and throws if it is malformed, which the catch
        // below adds to the report like any other fault.
        FileSceneSource src;
        for (auto& n : src.names())
            if (!isFile("scenes/" + n + ".json"))
                errors.push_back(display("scenes/build.json") + ": no scene file scenes/" + n + ".json for \"" + n + "\"");
    } catch (const AssetError& e) {
        errors.push_back(e.what());
    }
    // Scenes built on a broken base each meet its fault: it is told once.
    std::vector<std::string> once;
    for (auto& e : errors)
        if (std::find(once.begin(), once.end(), e) == once.end()) once.push_back(std::move(e));
    return once;
}

}  // namespace assets

// A copy goes into its parent's scene, or into the active scene when there is no parent. pos and
// rot may be null, which leaves the placement to the template.
static SceneObject* instantiateImpl(const TemplateRef& t, Transform* parent, const Vec3* pos, const Quat* rot) {
    if (!t) throw std::invalid_argument("instantiate: no template");
    Runtime& rt = Runtime::current();
    Scene& scene = parent ? *parent->sceneObject().scene() : rt.activeScene();
    LoadContext ctx;
    ctx.scene = &scene;
    const TemplateAsset& a = *t.asset();
    SceneObject* go = build(a.root, scene, parent, a.file, parent ? "" : "", ctx, nullptr, 0);
    // The root was built with a null base, so its references are tied to the new copy here, before
    // resolveAll would look them up from the scene root.
    for (auto& r : ctx.refs)
        if (!r.base && r.where.file == a.file) r.base = &go->transform();
    resolveAll(ctx, scene);
    if (pos) go->transform().setPosition(*pos);
    if (rot) go->transform().setRotation(*rot);
    // Comes last, so that the copy wakes with its references set and in its final place. If the
    // scene isn't loaded yet or the copy is inactive, this function doesn't wake it.
    if (scene.loaded && go->activeWithParents()) rt.wake(*go);
    return go;
}

SceneObject* instantiate(const TemplateRef& t, Transform* parent, const Vec3& position, const Quat& rotation) {
    return instantiateImpl(t, parent, &position, &rotation);
}

SceneObject* instantiate(const TemplateRef& t, Transform* parent) { return instantiateImpl(t, parent, nullptr, nullptr); }

// The order of the names in the file gives each scene its index, so moving an entry changes the
// index of others.
FileSceneSource::FileSceneSource() {
    const std::string file = "scenes/build.json";
    const json j = parseFile(file);
    Where w{file, "", "scenes"};
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) fail(w, "expected {\"scenes\": [names...]}");
    for (auto& n : j["scenes"]) {
        if (!n.is_string()) fail(w, "expected scene name");
        names_.push_back(n.get<std::string>());
    }
}

// Returns -1 for an unknown name; for a name listed twice the first place counts.
int FileSceneSource::indexOf(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<int>(i);
    return -1;
}

std::string FileSceneSource::nameOf(int index) const {
    if (index < 0 || index >= sceneCount()) return {};
    return names_[static_cast<size_t>(index)];
}

void FileSceneSource::build(Scene& scene, int index) { assets::loadSceneFile(scene, "scenes/" + nameOf(index) + ".json"); }

}  // namespace eng
