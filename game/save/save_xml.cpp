/*
 * Turns a progress record, or a single text, into an XML document and back. Writing goes through
 * Writer, which appends to one string and refuses text XML cannot hold. Reading parses the whole
 * document, checks its root element, converts each field with the strict parsers here and ends
 * with findRecordFault. Failures return false with a reason in `error`, and a record reaches the
 * caller's `out` only after every step has passed.
 */
#include "game/save/save_xml.h"
#include "engine/core/compat.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "game/save/save_cipher.h"

namespace brask::savexml {
namespace {

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
constexpr const char* kRecordNamespaces =
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema")";

// Characters XML 1.0 cannot carry even escaped: C0 controls other than tab,
// line feed and carriage return, and U+FFFE / U+FFFF.
bool xmlCarries(std::string_view s) {
    // Must come first: the scan below takes 0xEF as the lead byte of a three-byte character, which
    // holds only in valid UTF-8.
    if (!savecipher::isUtf8(s)) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF. Masking off the lowest bit turns both last
        // bytes into BE, so one comparison catches the pair.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

// Builds the document front to back in one string. Each open needs a close with the same name, in
// reverse order; nothing here checks that. Names and attributes are written as given, and only
// leaf text is escaped.
class Writer {
public:
    explicit Writer(bool indent) : indent_(indent) { out_ = kDeclaration; }

    void open(const char* name, const char* attrs = nullptr) {
        newline();
        out_ += '<';
        out_ += name;
        if (attrs) (out_ += ' ') += attrs;
        out_ += '>';
        ++depth_;
    }
    void close(const char* name) {
        // The depth drops before the line break, so the end tag lines up with its start tag.
        --depth_;
        newline();
        (out_ += "</") += name;
        out_ += '>';
    }
    void empty(const char* name, const char* attrs = nullptr) {
        newline();
        out_ += '<';
        out_ += name;
        if (attrs) (out_ += ' ') += attrs;
        out_ += " />";
    }
    // False when the text cannot be written as XML.
    bool leaf(const char* name, std::string_view text) {
        // Checked before anything is appended, so a refused text leaves no half-written element
        // behind.
        if (!xmlCarries(text)) return false;
        if (text.empty()) {
            empty(name);
            return true;
        }
        newline();
        ((out_ += '<') += name) += '>';
        for (char c : text) {
            switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                // An XML parser turns a raw carriage return into a line feed; the character
                // reference brings it back unchanged.
                case '\r': out_ += "&#xD;"; break;
                default: out_ += c;
            }
        }
        ((out_ += "</") += name) += '>';
        return true;
    }
    // Moves the text out, so this must be the last call on a Writer.
    std::string take() { return std::move(out_); }

private:
    // Goes before each tag that starts a line, two spaces per level: levelStars, at depth 1, gets
    // two and its entries get four. Without indenting, the document is a single line.
    void newline() {
        if (!indent_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(2 * depth_), ' ');
    }
    bool indent_;
    int depth_ = 0;
    std::string out_;
};

std::string_view trimXmlSpace(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Takes the four XML Schema spellings, in lower case. `out` keeps its value when the text is none
// of them.
bool parseBool(std::string_view text, bool& out) {
    text = trimXmlSpace(text);
    if (text == "true" || text == "1") out = true;
    else if (text == "false" || text == "0") out = false;
    else return false;
    return true;
}

// Parses a whole document and finds its one root element, which must be `rootName`.
bool parseDocument(pugi::xml_document& doc, std::string_view text, const char* rootName, pugi::xml_node& root,
                   std::string& error) {
    // parse_doctype keeps a DOCTYPE as a node so it can be refused; pugixml
    // never reads DTDs or resolves entities of its own.
    const pugi::xml_parse_result res =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!res) {
        error = std::string("not well-formed XML (") + res.description() + " at byte " + std::to_string(res.offset) +
                ")";
        return false;
    }
    // pugixml accepts several top-level elements, so they are counted here; `root` ends up as the
    // last one, and a count other than one is refused.
    int elements = 0;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_doctype) {
            error = "holds a document type declaration, which is not accepted";
            return false;
        }
        if (n.type() == pugi::node_element) {
            ++elements;
            root = n;
        }
    }
    if (elements != 1 || std::strcmp(root.name(), rootName) != 0) {
        error = std::string("is not a <") + rootName + "> document";
        return false;
    }
    return true;
}

// The element's character data; false when it holds child elements.
bool textOf(pugi::xml_node n, std::string& out) {
    out.clear();
    for (pugi::xml_node c : n.children()) {
        // Text may arrive in several pieces, such as plain text followed by a CDATA section, so
        // the pieces are joined in order.
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
        else if (c.type() == pugi::node_element) return false;
    }
    return true;
}

// A missing attribute reads as an empty text, which parseBool rejects, so the element counts as
// not nil. The prefix is matched literally as "xsi".
bool isNil(pugi::xml_node n) {
    bool nil = false;
    return parseBool(n.attribute("xsi:nil").value(), nil) && nil;
}

}  // namespace

// Gives the XML Schema spelling of a float: 12.5 becomes "12.5", and an exponent is marked with a
// capital E. Whole values from 1e15 up take the shortest form, which keeps the text well within
// the buffer.
std::string formatFloat(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // The shortest form writes 100000 as 1e+05; whole values of the game's range
    // are written out, as the file's readers expect.
    const bool whole = std::trunc(v) == v && std::fabs(v) < 1e15f;
    const auto r = whole ? eng::compat::toChars(buf, buf + sizeof buf, v, /*fixed=*/true)
                         : eng::compat::toChars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

bool parseFloat(std::string_view text, float& out) {
    text = trimXmlSpace(text);
    // These spellings are matched exactly, capitals included, before any number parsing.
    if (text == "INF") { out = INFINITY; return true; }
    if (text == "-INF") { out = -INFINITY; return true; }
    if (text == "NaN") { out = NAN; return true; }
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Stops words such as "inf" or "nan", which C++ number parsing would accept. "-inf" passes
    // this test and is caught by the isfinite check below.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.' ||
                          text.front() == '-'))
        return false;
    float v = 0;
    const auto r = eng::compat::fromChars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up, so "12.5s" fails instead of reading as 12.5.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseInt32(std::string_view text, int32_t& out) {
    text = trimXmlSpace(text);
    // from_chars takes no plus sign, so "+5" is read as "5". In "+-5" the plus stays and makes the
    // parse fail.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    int32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // A value beyond 32 bits sets an error code, so 2147483648 is refused, not wrapped.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = v;
    return true;
}

bool writeRecord(const SaveClass& r, bool indent, std::string& out, std::string& error) {
    Writer w(indent);
    w.open("SaveClass", kRecordNamespaces);
    // An empty list is still written as an element, because readRecord treats an absent levelStars
    // as an error.
    if (r.levelStars.empty()) {
        w.empty("levelStars");
    } else {
        w.open("levelStars");
        for (std::size_t i = 0; i < r.levelStars.size(); ++i) {
            if (!w.leaf("string", r.levelStars[i])) {
                error = "levelStars entry " + std::to_string(i) + " holds text XML cannot carry";
                return false;
            }
        }
        w.close("levelStars");
    }
    // The results of these leaf calls can be ignored: the texts are plain ASCII digits, signs and
    // words, which XML can hold.
    w.leaf("noAds", r.noAds ? "true" : "false");
    w.open("ammoAllTypes");
    for (int32_t n : r.ammoAllTypes) w.leaf("int", std::to_string(n));
    w.close("ammoAllTypes");
    w.leaf("bonusAtStartStandardHEammo", std::to_string(r.bonusAtStartStandardHEammo));
    w.leaf("survivalBestTime", formatFloat(r.survivalBestTime));
    w.close("SaveClass");
    out = w.take();
    return true;
}

// The root is a bare "string" element without namespace attributes. An empty value gives "<string
// />", which readString turns back into an empty text.
bool writeString(std::string_view value, bool indent, std::string& out, std::string& error) {
    Writer w(indent);
    if (!w.leaf("string", value)) {
        error = "the text holds characters XML cannot carry";
        return false;
    }
    out = w.take();
    return true;
}

bool readString(std::string_view text, std::string& out, std::string& error) {
    pugi::xml_document doc;
    pugi::xml_node root;
    if (!parseDocument(doc, text, "string", root, error)) return false;
    // textOf writes straight into `out`, so after this failure `out` may hold part of the text.
    if (!textOf(root, out)) {
        error = "the <string> element holds other elements";
        return false;
    }
    return true;
}

// Fields are looked up by name, so their order in the file does not matter and unknown elements
// are skipped. levelStars and ammoAllTypes are required; the other three keep the SaveClass
// defaults when absent.
bool readRecord(std::string_view text, SaveClass& out, std::string& error) {
    pugi::xml_document doc;
    pugi::xml_node root;
    if (!parseDocument(doc, text, "SaveClass", root, error)) return false;

    SaveClass r;
    std::string value;
    const pugi::xml_node stars = root.child("levelStars");
    if (!stars) {
        error = "levelStars is missing";
        return false;
    }
    for (pugi::xml_node s : stars.children("string")) {
        // A nil entry is an error, while an empty one is kept as an empty text, so later entries
        // hold their level index.
        if (isNil(s) || !textOf(s, value)) {
            error = "levelStars entry " + std::to_string(r.levelStars.size()) + " is not a text";
            return false;
        }
        r.levelStars.push_back(value);
    }

    if (const pugi::xml_node n = root.child("noAds")) {
        if (!textOf(n, value) || !parseBool(value, r.noAds)) {
            error = "noAds is not true or false";
            return false;
        }
    }

    const pugi::xml_node ammo = root.child("ammoAllTypes");
    if (!ammo) {
        error = "ammoAllTypes is missing";
        return false;
    }
    // Collected in a vector first, so a file with too many entries is counted and refused without
    // writing past the fixed array.
    std::vector<int32_t> counts;
    for (pugi::xml_node c : ammo.children("int")) {
        int32_t v = 0;
        if (!textOf(c, value) || !parseInt32(value, v)) {
            error = "ammoAllTypes entry " + std::to_string(counts.size()) + " is not a 32-bit integer";
            return false;
        }
        counts.push_back(v);
    }
    if (counts.size() != r.ammoAllTypes.size()) {
        error = "ammoAllTypes has " + std::to_string(counts.size()) + " entries, 3 are needed";
        return false;
    }
    for (std::size_t i = 0; i < counts.size(); ++i) r.ammoAllTypes[i] = counts[i];

    if (const pugi::xml_node n = root.child("bonusAtStartStandardHEammo")) {
        if (!textOf(n, value) || !parseInt32(value, r.bonusAtStartStandardHEammo)) {
            error = "bonusAtStartStandardHEammo is not a 32-bit integer";
            return false;
        }
    }
    if (const pugi::xml_node n = root.child("survivalBestTime")) {
        if (!textOf(n, value) || !parseFloat(value, r.survivalBestTime)) {
            error = "survivalBestTime is not a finite number";
            return false;
        }
    }
    // Runs last, on the complete record: well-formed values can still break the game's rules.
    if (auto fault = findRecordFault(r)) {
        error = *fault;
        return false;
    }
    out = std::move(r);
    return true;
}

}  // namespace brask::savexml
