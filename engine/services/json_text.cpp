/*
 * Parses in up to three passes over the text. A bracket scan first refuses deep nesting, then the
 * library parses with exceptions off, and only if that fails does a second parse with Locator find
 * the offset and the reason. placeOf turns an offset into a line and column for both kinds of
 * failure. On failure the caller's document is left untouched.
 */
#include "engine/services/json_text.h"

#include <algorithm>
#include <optional>

namespace eng::jsontext {
namespace {

using json = nlohmann::json;

// Records where and why the parser gave up; builds nothing.
class Locator final : public json::json_sax_t {
public:
    std::size_t position = 0;
    std::string token;
    int id = 0;
    std::string what;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // The other callbacks return true to keep the parser going; false here ends it, so the first
    // error is the one kept.
    bool parse_error(std::size_t p, const std::string& t, const nlohmann::detail::exception& e) override {
        position = p;
        token = t;
        id = e.id;
        what = e.what();
        return false;
    }
};

// The first byte at which brackets outside strings nest deeper than `limit`.
std::optional<std::size_t> tooDeep(std::string_view text, std::size_t limit) {
    // The depth test comes before the decrement so that a stray closing bracket cannot wrap the
    // unsigned count. Brackets are not matched by kind, which is left to the parser. The escape
    // flag keeps a quote after a backslash from ending the string.
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// The library's message without its "[json.exception...] " tag and its own
// (less exact) place.
std::string reasonOf(const Locator& l) {
    if (l.id == 406) {
        const std::string shown = l.token.size() > 40 ? l.token.substr(0, 40) + "..." : l.token;
        return "number out of range: " + shown;
    }
    std::string what = l.what;
    // Starting at "syntax error" also drops the library's own line and column, which come before
    // it in the message.
    if (const auto pos = what.find("syntax error"); pos != std::string::npos) return what.substr(pos);
    if (const auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
    return what.empty() ? "not valid JSON" : what;
}

}  // namespace

std::string Problem::place() const { return "line " + std::to_string(line) + ", column " + std::to_string(column); }

std::string Problem::text() const { return place() + ": " + reason; }

Problem placeOf(std::string_view text, std::size_t offset, std::string reason) {
    Problem p;
    p.line = 1;
    p.column = 1;
    const std::size_t upto = std::min(offset, text.size());
    for (std::size_t i = 0; i < upto; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    p.reason = std::move(reason);
    return p;
}

bool parse(std::string_view text, json& out, Problem& problem) {
    if (const auto at = tooDeep(text, kMaxDepth)) {
        problem = placeOf(text, *at, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return false;
    }
    json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!j.is_discarded()) {
        out = std::move(j);
        return true;
    }
    Locator l;
    json::sax_parse(text.begin(), text.end(), &l);
    // A number is blamed where it starts; a syntax error where the parser stopped.
    std::size_t at = l.position > 0 ? l.position - 1 : 0;
    // The position counts bytes read. In "[1,]" the parser stops after 4, giving offset 3. In "[1,
    // 1e999]" the number ends after 9 bytes and is 5 long, giving offset 4.
    if (l.id == 406 && l.position >= l.token.size()) at = l.position - l.token.size();
    problem = placeOf(text, at, reasonOf(l));
    return false;
}

}  // namespace eng::jsontext
