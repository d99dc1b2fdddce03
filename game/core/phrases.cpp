/*
 * Checks that the phrases named in code and in the scene and template files have an entry in each
 * language's phrase file. usedInFiles walks the JSON with collect and notes each phrase with its
 * place; problems merges these with the code's own list and then goes through the languages. Each
 * phrase file is tested in steps, from existing through UTF-8 and JSON to its single keys. A file
 * that fails an early step gives one line and is left there, because the later steps rely on what
 * the earlier ones established.
 */
#include "game/core/phrases.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/scene/assets.h"
#include "engine/services/json_text.h"
#include "game/core/campaign.h"

namespace brask::phrase {

namespace {

using json = nlohmann::json;

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The offset of the first byte that breaks UTF-8 (overlong forms, surrogates
// and code points past U+10FFFF included); nothing when the text is sound.
std::optional<size_t> badUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length and the top bits of the code point. The bytes D0 86 give
        // length 2 and 0x10, then (0x10 << 6) | 0x06 = 0x406. A continuation byte in this place
        // matches no pattern and is reported.
        if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
        else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
        else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
        else return i;
        // A sequence cut off by the end of the text is bad, and this check keeps the reads below
        // inside it.
        if (i + len > s.size()) return i;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0,
        // which is below 0x80, so it is refused as overlong.
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::nullopt;
}

// Phrase fields of the components in one scene or template file. `path` is
// the scene path of the object being read, as far as the file tells it.
void collect(const json& node, const std::string& file, const std::string& path, std::vector<Use>& out) {
    if (node.is_array()) {
        for (const json& e : node) collect(e, file, path, out);
        return;
    }
    if (!node.is_object()) return;
    // Children get this path. A "path" field replaces the one handed down, while a "name" is
    // appended to it: "Base" and "Gun" give "Base/Gun".
    std::string here = path;
    if (auto it = node.find("path"); it != node.end() && it->is_string()) here = it->get<std::string>();
    else if (auto n = node.find("name"); n != node.end() && n->is_string())
        here = path.empty() ? n->get<std::string>() : path + "/" + n->get<std::string>();
    // An object with a "component" string ends the descent: only its direct fields are searched,
    // and its place is told by the path handed down.
    if (auto c = node.find("component"); c != node.end() && c->is_string()) {
        const std::string where =
            eng::assets::display(file) + ": " + (path.empty() ? "" : path + ": ") + c->get<std::string>() + ".";
        for (const auto& [key, v] : node.items()) {
            // The suffix is matched with a capital P, so "phrase" itself needs its own test. Empty
            // strings name no phrase and are passed over.
            if ((key == "phrase" || endsWith(key, "Phrase")) && v.is_string() && !v.get<std::string>().empty())
                out.push_back({v.get<std::string>(), where + key});
            if ((key == "phrases" || endsWith(key, "Phrases")) && v.is_array())
                for (const json& p : v)
                    if (p.is_string() && !p.get<std::string>().empty())
                        out.push_back({p.get<std::string>(), where + key});
        }
        return;
    }
    for (const auto& [key, v] : node.items())
        if (v.is_structured()) collect(v, file, here, out);
}

}  // namespace

std::string fileOf(std::string_view language) { return "i18n/" + std::string(language) + ".json"; }

std::vector<Use> usedInFiles() {
    std::vector<std::string> files;
    for (const char* dir : {"scenes", "templates"}) {
        const auto d = eng::assets::resolve(dir);
        std::error_code ec;
        if (!std::filesystem::exists(d, ec)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(d, ec))
            if (e.is_regular_file() && e.path().extension() == ".json")
                files.push_back(std::filesystem::relative(e.path(), eng::assets::root()).generic_string());
    }
    // Directory iteration has no fixed order. Sorting keeps the report, and which place counts as
    // a phrase's first, the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<Use> out;
    for (const std::string& f : files) {
        if (f == campaign::kBuildListFile || f == campaign::kTableFile) continue;
        json j;
        eng::jsontext::Problem problem;
        std::string text;
        try {
            text = eng::assets::readText(f);
        } catch (const eng::AssetError&) {
            continue;  // reported with the scene files
        }
        // A file that doesn't parse adds no uses, and the walk goes on with the next one.
        if (!eng::jsontext::parse(text, j, problem)) continue;
        collect(j, f, "", out);
    }
    return out;
}

std::vector<std::string> problems() {
    // Each phrase with the first place that names it, and how many more do.
    struct Need {
        std::string where;
        int more = 0;
    };
    std::map<std::string, Need> needed;
    std::vector<std::string> order;
    // try_emplace leaves an existing entry alone, so the first place stays and later ones only
    // raise the count. A phrase named in code and twice in files reads "used by game code and 2
    // more".
    auto need = [&](const std::string& phrase, const std::string& where) {
        auto [it, fresh] = needed.try_emplace(phrase, Need{where, 0});
        if (fresh) order.push_back(phrase);
        else ++it->second.more;
    };
    // Code comes before files, so a phrase named in both is reported under "game code".
    for (std::string_view p : kNamedInCode) need(std::string(p), "game code");
    for (const Use& u : usedInFiles()) need(u.phrase, u.where);

    std::vector<std::string> out;
    for (std::string_view language : kLanguages) {
        const std::string rel = fileOf(language);
        const std::string file = eng::assets::display(rel);
        if (!std::filesystem::exists(eng::assets::resolve(rel))) {
            out.push_back(file + ": missing; the main menu offers " + std::string(language));
            continue;
        }
        std::string text;
        try {
            text = eng::assets::readText(rel);
        } catch (const eng::AssetError& e) {
            out.push_back(e.what());
            continue;
        }
        // Tested on the raw text before parsing, so the byte offset can be turned into a place in
        // the file.
        if (const std::optional<size_t> at = badUtf8(text)) {
            out.push_back(file + ": " + eng::jsontext::placeOf(text, *at, "not UTF-8 text").text());
            continue;
        }
        json j;
        eng::jsontext::Problem problem;
        if (!eng::jsontext::parse(text, j, problem)) {
            out.push_back(file + ": " + problem.text());
            continue;
        }
        if (!j.is_object()) {
            out.push_back(file + ": expected {\"phrase\": \"text\", ...}");
            continue;
        }
        // A value that is no string doesn't stop the check: its key still counts as present below
        // and isn't reported as missing too.
        for (const auto& [key, v] : j.items())
            if (!v.is_string()) out.push_back(file + ": \"" + key + "\": expected a text in quotes");
        for (const std::string& p : order) {
            if (j.contains(p)) continue;
            // The entry is sure to exist, since a phrase enters `order` only when it enters
            // `needed`.
            const Need& n = needed[p];
            std::string line = file + ": \"" + p + "\": missing; used by " + n.where;
            if (n.more > 0) line += " and " + std::to_string(n.more) + " more";
            out.push_back(line);
        }
    }
    return out;
}

}  // namespace brask::phrase
