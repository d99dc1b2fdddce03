/*
 * Gives each test its own surroundings and puts the shared state back afterwards. The three
 * classes do their work in constructor and destructor: one owns a folder on disk, one listens to
 * the program-wide log, one holds back an environment variable. Declaration order in a fixture
 * therefore matters, as members are undone in reverse. The free functions move whole files and hex
 * text in and out of strings.
 */
#pragma once
// Shared by the save tests: a scratch folder, captured log lines, the test key.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/services/log.h"

namespace brask::test {

// Not the game's key: the golden file in data/ was made with this one.
inline const std::string kTestKey = "Brask test key: \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87";  // "...: ключ"

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in place, so the name needs a writable string and must end
        // with them.
        std::string t = (std::filesystem::temp_directory_path() / "brask-save-XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights to the folder again, in case a test took them away. The
        // error_code forms keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A second owner would delete the folder while the first still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct LogLine {
    eng::log::Level level;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        eng::log::setQuiet(true);
        // The sink keeps a pointer to this object, so the object must stay at one address until
        // the destructor removes the sink.
        id_ = eng::log::addSink([this](eng::log::Level l, std::string_view s) { lines.push_back({l, std::string(s)}); });
    }
    ~LogCapture() {
        eng::log::removeSink(id_);
        eng::log::setQuiet(false);
    }
    std::vector<LogLine> errors() const {
        std::vector<LogLine> out;
        for (const LogLine& l : lines)
            if (l.level == eng::log::Level::Error) out.push_back(l);
        return out;
    }
    bool anyContains(const std::string& s) const {
        for (const LogLine& l : lines)
            if (l.text.find(s) != std::string::npos) return true;
        return false;
    }
    std::vector<LogLine> lines;

private:
    int id_ = 0;
};

// Clears BRASK_SAVE_KEY for the test's life, so the runner's environment cannot leak in.
class SaveKeyEnvGuard {
public:
    SaveKeyEnvGuard() {
        // The value is copied before unsetenv, which may invalidate the pointer. An unset variable
        // leaves old_ empty, unlike one set to an empty text.
        if (const char* v = std::getenv("BRASK_SAVE_KEY")) old_ = v;
        unsetenv("BRASK_SAVE_KEY");
    }
    ~SaveKeyEnvGuard() {
        if (old_) setenv("BRASK_SAVE_KEY", old_->c_str(), 1);
        else unsetenv("BRASK_SAVE_KEY");
    }

private:
    std::optional<std::string> old_;
};

inline std::string readAll(const std::filesystem::path& p) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string fromHex(const std::string& hex) {
    std::string out;
    // An odd last digit is ignored: "d1a" gives the single byte 0xD1.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string toHex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // Unsigned, so that 0xD1 >> 4 is 13 and not a negative index.
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

}  // namespace brask::test
