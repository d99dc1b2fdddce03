/*
 * Stores a text or a SaveClass in a file as XML, JSON or a compact binary form, and reads it back.
 * Writing encodes the whole value in memory and then replaces the file in one step; reading checks
 * type and size, loads the bytes and decodes them. The encode and decode overloads choose the
 * format by fileFormat and report problems through an error text, which the public methods log,
 * apart from TryReadFromFile, which returns it. Each encoder has a decoder that must change along
 * with it.
 */
#include "game/save/file_save.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "engine/services/json_text.h"
#include "engine/services/log.h"
#include "engine/services/paths.h"
#include "game/save/save_class.h"
#include "game/save/save_xml.h"

namespace brask {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSavingError = "Error while saving: Read ERRORS-file.\n";
constexpr const char* kLoadingError = "Error while loading: Read ERRORS-file.\n";

// ---- Binary ----

void putU32(std::string& out, uint32_t v) {
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Writes the length, then the bytes without a terminator, so "abc" takes 7 bytes. A text whose
// length does not fit in 32 bits is refused before anything is appended.
bool putText(std::string& out, const std::string& s) {
    if (s.size() > std::numeric_limits<uint32_t>::max()) return false;
    putU32(out, static_cast<uint32_t>(s.size()));
    out += s;
    return true;
}

// A forward cursor over bytes it does not own, so the buffer must outlive it. pos_ never passes
// the end, which keeps the subtraction b_.size() - pos_ from wrapping. A read that runs short
// returns false; text may by then have consumed its length, so a reader is not used further after
// a failure.
class ByteReader {
public:
    explicit ByteReader(std::string_view b) : b_(b) {}
    bool u32(uint32_t& v) {
        if (b_.size() - pos_ < 4) return false;
        v = 0;
        // The cast to unsigned char comes first because a plain char may be signed, and 0xFF would
        // then widen to 0xFFFFFFFF and spoil the higher bytes.
        for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(b_[pos_ + i])} << (8 * i);
        pos_ += 4;
        return true;
    }
    bool u8(uint8_t& v) {
        if (pos_ >= b_.size()) return false;
        v = static_cast<uint8_t>(b_[pos_++]);
        return true;
    }
    bool text(std::string& s) {
        uint32_t n = 0;
        // The length is compared with what is left, not added to pos_, so a huge stored length
        // cannot overflow the test.
        if (!u32(n) || b_.size() - pos_ < n) return false;
        s.assign(b_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    bool done() const { return pos_ == b_.size(); }
    std::size_t remaining() const { return b_.size() - pos_; }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

// ---- encoders ----

bool encode(FileFormat f, const std::string& v, std::string& out, std::string& error) {
    switch (f) {
        case FileFormat::Xml: return savexml::writeString(v, true, out, error);
        case FileFormat::Json:
            try {
                // dump throws when a string is not valid UTF-8; catching it here turns that into
                // an ordinary failure.
                out = json(v).dump();
            } catch (const json::exception&) {
                error = "the text is not UTF-8";
                return false;
            }
            return true;
        case FileFormat::Binary:
            out.clear();
            if (!putText(out, v)) {
                error = "the text is too long";
                return false;
            }
            return true;
    }
    error = "unknown file format";
    return false;
}

bool encode(FileFormat f, const SaveClass& r, std::string& out, std::string& error) {
    switch (f) {
        case FileFormat::Xml: return savexml::writeRecord(r, true, out, error);
        case FileFormat::Json: {
            // The reader finds these entries by name, so their order does not matter, but a
            // renamed key must be renamed in decodeJsonRecord as well.
            json j = {{"levelStars", r.levelStars},
                      {"noAds", r.noAds},
                      {"ammoAllTypes", r.ammoAllTypes},
                      {"bonusAtStartStandardHEammo", r.bonusAtStartStandardHEammo},
                      {"survivalBestTime", r.survivalBestTime}};
            try {
                out = j.dump(2);
            } catch (const json::exception&) {
                error = "a levelStars entry is not UTF-8";
                return false;
            }
            return true;
        }
        // Fields follow one another without names or a version mark: star count, star texts, flag
        // byte, three ammo counts, bonus, time. decode must read them in this very order. A record
        // with the single star text "3" takes 4 + 5 + 1 + 12 + 4 + 4 = 30 bytes.
        case FileFormat::Binary: {
            out.clear();
            if (r.levelStars.size() > std::numeric_limits<uint32_t>::max()) return false;
            putU32(out, static_cast<uint32_t>(r.levelStars.size()));
            for (const std::string& s : r.levelStars)
                if (!putText(out, s)) {
                    error = "a levelStars entry is too long";
                    return false;
                }
            out += static_cast<char>(r.noAds ? 1 : 0);
            // The cast keeps the bit pattern of a negative count: -1 is stored as FF FF FF FF and
            // comes back as -1.
            for (int32_t n : r.ammoAllTypes) putU32(out, static_cast<uint32_t>(n));
            putU32(out, static_cast<uint32_t>(r.bonusAtStartStandardHEammo));
            uint32_t bits = 0;
            // Copies the float's bits rather than converting its value, so the time comes back
            // exactly, with no rounding.
            std::memcpy(&bits, &r.survivalBestTime, sizeof bits);
            putU32(out, bits);
            return true;
        }
    }
    error = "unknown file format";
    return false;
}

// ---- decoders ----

bool parseJson(std::string_view bytes, json& j, std::string& error) {
    eng::jsontext::Problem problem;
    if (eng::jsontext::parse(bytes, j, problem)) return true;
    // Only the place: the parser's message may quote the file.
    error = "not valid JSON (" + problem.place() + ")";
    return false;
}

bool decode(FileFormat f, std::string_view bytes, std::string& out, std::string& error) {
    switch (f) {
        case FileFormat::Xml: return savexml::readString(bytes, out, error);
        case FileFormat::Json: {
            json j;
            if (!parseJson(bytes, j, error)) return false;
            if (!j.is_string()) {
                error = "not a JSON string";
                return false;
            }
            out = j.get<std::string>();
            return true;
        }
        case FileFormat::Binary: {
            ByteReader r(bytes);
            // Bytes left over after the text count as damage too, hence done().
            if (!r.text(out) || !r.done()) {
                error = "not a length-prefixed text";
                return false;
            }
            return true;
        }
    }
    error = "unknown file format";
    return false;
}

// Accepts whole numbers only, so 3.0 is refused although its value is whole. Reading into 64 bits
// first lets 3000000000 be turned away instead of wrapping to a negative count. out is left alone
// on failure.
bool jsonCount(const json& v, int32_t& out) {
    if (!v.is_number_integer()) return false;
    const auto n = v.get<int64_t>();
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(n);
    return true;
}

// levelStars and ammoAllTypes are required; noAds, the bonus and the best time may be absent and
// then keep the value the record started with. An entry that is present with the wrong type fails
// the whole record.
bool decodeJsonRecord(const json& j, SaveClass& r, std::string& error) {
    if (!j.is_object()) {
        error = "not a JSON object";
        return false;
    }
    const auto stars = j.find("levelStars");
    if (stars == j.end() || !stars->is_array()) {
        error = "levelStars is missing";
        return false;
    }
    for (const json& s : *stars) {
        if (!s.is_string()) {
            error = "levelStars entry " + std::to_string(r.levelStars.size()) + " is not a text";
            return false;
        }
        r.levelStars.push_back(s.get<std::string>());
    }
    if (const auto it = j.find("noAds"); it != j.end()) {
        if (!it->is_boolean()) {
            error = "noAds is not true or false";
            return false;
        }
        r.noAds = it->get<bool>();
    }
    const auto ammo = j.find("ammoAllTypes");
    // The size is checked before the loop below indexes the array, so each of its reads finds an
    // element.
    if (ammo == j.end() || !ammo->is_array() || ammo->size() != r.ammoAllTypes.size()) {
        error = "ammoAllTypes is not an array of 3 counts";
        return false;
    }
    for (std::size_t i = 0; i < r.ammoAllTypes.size(); ++i)
        if (!jsonCount((*ammo)[i], r.ammoAllTypes[i])) {
            error = "ammoAllTypes entry " + std::to_string(i) + " is not a 32-bit integer";
            return false;
        }
    if (const auto it = j.find("bonusAtStartStandardHEammo"); it != j.end() && !jsonCount(*it, r.bonusAtStartStandardHEammo)) {
        error = "bonusAtStartStandardHEammo is not a 32-bit integer";
        return false;
    }
    if (const auto it = j.find("survivalBestTime"); it != j.end()) {
        // Out of float range would make the conversion undefined.
        if (!it->is_number() || !(std::fabs(it->get<double>()) <= std::numeric_limits<float>::max())) {
            error = "survivalBestTime is not a finite number";
            return false;
        }
        r.survivalBestTime = static_cast<float>(it->get<double>());
    }
    return true;
}

// JSON and binary input is built up in a local record and moved to out only after all checks, so a
// failure in either leaves out as it was. XML goes straight to out through its own reader.
bool decode(FileFormat f, std::string_view bytes, SaveClass& out, std::string& error) {
    SaveClass r;
    switch (f) {
        case FileFormat::Xml: return savexml::readRecord(bytes, out, error);
        case FileFormat::Json: {
            json j;
            if (!parseJson(bytes, j, error) || !decodeJsonRecord(j, r, error)) return false;
            break;
        }
        case FileFormat::Binary: {
            ByteReader in(bytes);
            uint32_t count = 0, v = 0;
            uint8_t flag = 0;
            // Each star text needs at least its 4-byte length, so 20 remaining bytes allow at most
            // 5 texts. A damaged count is refused here before the loop starts.
            bool ok = in.u32(count) && count <= in.remaining() / 4;
            for (uint32_t i = 0; ok && i < count; ++i) {
                std::string s;
                ok = in.text(s);
                r.levelStars.push_back(std::move(s));
            }
            // Only 0 and 1 are written for the flag, so any other byte means the data is not such
            // a record.
            ok = ok && in.u8(flag) && flag <= 1;
            r.noAds = flag == 1;
            for (int32_t& n : r.ammoAllTypes) {
                // Once ok is false the short circuit stops all further reading. The fields still
                // get assigned from stale values, but the record is dropped at the test below.
                ok = ok && in.u32(v);
                n = static_cast<int32_t>(v);
            }
            ok = ok && in.u32(v);
            r.bonusAtStartStandardHEammo = static_cast<int32_t>(v);
            ok = ok && in.u32(v);
            std::memcpy(&r.survivalBestTime, &v, sizeof v);
            if (!ok || !in.done()) {
                error = "not a binary save record";
                return false;
            }
            break;
        }
        default:
            error = "unknown file format";
            return false;
    }
    // Well-formed fields can still make an unacceptable record, so the decoded values are checked
    // once more as a whole.
    if (auto fault = findRecordFault(r)) {
        error = *fault;
        return false;
    }
    out = std::move(r);
    return true;
}

}  // namespace

// The value is fully encoded before the file is touched, so a value that cannot be encoded leaves
// an existing file unchanged.
template <class T>
bool FileSave::WriteToFile(const fs::path& filePath, const T& toSave) const {
    std::string bytes, error;
    if (!encode(fileFormat, toSave, bytes, error)) {
        eng::log::error(kSavingError + filePath.string() + ": " + error);
        return false;
    }
    if (!eng::paths::writeFileAtomic(filePath, bytes)) {
        eng::log::error(kSavingError + filePath.string() + ": the file could not be written; the old one is unchanged");
        return false;
    }
    return true;
}

// Keeps "no file" apart from "a file that cannot be used": the first returns Missing without an
// error text, the second Failed with a reason. It logs nothing, and value is meant to be used only
// when the status is Ok.
template <class T>
FileSave::ReadResult<T> FileSave::TryReadFromFile(const fs::path& filePath) const {
    ReadResult<T> res;
    std::error_code ec;
    const fs::file_status st = fs::status(filePath, ec);
    // Asked before ec, because a missing file may set ec as well and would then be reported as
    // Failed.
    if (st.type() == fs::file_type::not_found) return res;  // Missing
    res.status = ReadStatus::Failed;
    // Directories and devices are turned away here, before any attempt to open them.
    if (ec || st.type() != fs::file_type::regular) {
        res.error = "is not a readable file";
        return res;
    }
    const std::uintmax_t size = fs::file_size(filePath, ec);
    // A failed size query is not an error in itself; the loop below enforces the limit on the
    // bytes it really reads.
    if (!ec && size > kMaxFileBytes) {
        res.error = "is larger than 1 MiB";
        return res;
    }
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        res.error = "cannot be opened";
        return res;
    }
    // Up to one chunk past the limit, in case the file grew since it was measured.
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    while (bytes.size() <= kMaxFileBytes && in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read normally comes up short and sets the stream's fail state, yet gcount still
        // tells how many bytes arrived. A 70000-byte file gives 65536 and then 4464.
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also sets the fail bit, so only bad() is taken as a real read error.
    if (in.bad()) {
        res.error = "cannot be read";
        return res;
    }
    if (bytes.size() > kMaxFileBytes) {
        res.error = "is larger than 1 MiB";
        return res;
    }
    if (!decode(fileFormat, bytes, res.value, res.error)) return res;
    res.status = ReadStatus::Ok;
    return res;
}

template <class T>
std::optional<T> FileSave::ReadFromFile(const fs::path& filePath) const {
    ReadResult<T> r = TryReadFromFile<T>(filePath);
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself; without it the value would be copied.
    if (r.status == ReadStatus::Ok) return std::move(r.value);
    if (r.status == ReadStatus::Failed) eng::log::error(kLoadingError + filePath.string() + ": " + r.error);
    return std::nullopt;
}

// The default stands in for a missing file only. A damaged or unreadable one is logged and gives
// nothing, so the caller can tell a first start from a lost save.
template <class T>
std::optional<T> FileSave::ReadFromFile(const fs::path& filePath, T defaultValue) const {
    ReadResult<T> r = TryReadFromFile<T>(filePath);
    if (r.status == ReadStatus::Missing) return defaultValue;
    if (r.status == ReadStatus::Ok) return std::move(r.value);
    eng::log::error(kLoadingError + filePath.string() + ": " + r.error);
    return std::nullopt;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. A new type needs its own encode and decode overloads as well as its lines in
// this list.
template bool FileSave::WriteToFile<std::string>(const fs::path&, const std::string&) const;
template bool FileSave::WriteToFile<SaveClass>(const fs::path&, const SaveClass&) const;
template std::optional<std::string> FileSave::ReadFromFile<std::string>(const fs::path&) const;
template std::optional<SaveClass> FileSave::ReadFromFile<SaveClass>(const fs::path&) const;
template std::optional<std::string> FileSave::ReadFromFile<std::string>(const fs::path&, std::string) const;
template std::optional<SaveClass> FileSave::ReadFromFile<SaveClass>(const fs::path&, SaveClass) const;
template FileSave::ReadResult<std::string> FileSave::TryReadFromFile<std::string>(const fs::path&) const;
template FileSave::ReadResult<SaveClass> FileSave::TryReadFromFile<SaveClass>(const fs::path&) const;

}  // namespace brask
