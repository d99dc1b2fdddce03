#include "engine/services/paths.h"

#include <fcntl.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

namespace eng::paths {
namespace {
std::filesystem::path gData, gConfig;

std::filesystem::path xdg(const char* var, const char* fallback) {
    // Only an absolute path counts; an unset, empty or relative value falls back to HOME, and
    // without HOME to the current directory.
    if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v) / "brask";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / fallback / "brask";
}
}  // namespace

std::filesystem::path dataDir() { return gData.empty() ? xdg("XDG_DATA_HOME", ".local/share") : gData; }
std::filesystem::path configDir() { return gConfig.empty() ? xdg("XDG_CONFIG_HOME", ".config") : gConfig; }
void setDataDir(const std::filesystem::path& p) { gData = p; }
void setConfigDir(const std::filesystem::path& p) { gConfig = p; }

bool ensureDir(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return true;
    std::filesystem::create_directories(p, ec);
    // Asks again instead of using create_directories' result, so a folder made meanwhile by
    // another process counts as success and a plain file at p as failure.
    return std::filesystem::is_directory(p, ec);
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomic(const std::filesystem::path& path, const std::string& bytes) {
    // A target that is no regular file (a device such as /dev/null, a pipe) is
    // written where it is: renaming over it would put a plain file in its place.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return false;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = writeAll(fd, bytes);
        ::close(fd);
        return ok;
    }
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    if (!ensureDir(dir)) return false;
    std::string name(".");
    name.append(path.filename().string());
    name.append(".XXXXXX");
    std::string tmpl = (dir / name).string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    // Locked until the rename, so that removeStaleTemporaries leaves a live write alone.
    ::flock(fd, LOCK_EX);
    bool ok = writeAll(fd, bytes);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmpl.c_str());
    // The bytes are on disk already; closing can't take them back.
    ::close(fd);
    if (!ok) return false;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
#if defined(__EMSCRIPTEN__)
    // In a browser the files live in memory until copied to IndexedDB: every
    // finished write goes there at once, one copy at a time. A copy can fail when
    // a file it listed is renamed meanwhile (the next write's temporary); it is
    // made again. Module.braskSync tells a test when the last write is stored.
    EM_ASM({
        var s = Module.braskSync || (Module.braskSync = {busy: false, again: false, writes: 0, synced: 0, failures: 0});
        s.writes++;
        function go() {
            s.busy = true;
            var upTo = s.writes;
            FS.syncfs(false, function(err) {
                s.busy = false;
                if (err) {
                    if (++s.failures % 10 == 0) console.warn("brask: can't write to the browser's storage: " + err);
                    s.again = true;
                    setTimeout(function() { if (!s.busy && s.again) { s.again = false; go(); } }, 100);
                    return;
                }
                s.synced = upTo;
                if (s.again) { s.again = false; go(); }
            });
        }
        if (s.busy) s.again = true; else go();
    });
#endif
    return true;
}

int removeStaleTemporaries(const std::filesystem::path& path) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = "." + path.filename().string() + ".";
    constexpr size_t kSuffix = 6;  // mkstemp's XXXXXX
    int removed = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For "save.json" the prefix is ".save.json.", 11 characters, so a match has exactly 17.
        if (name.size() != prefix.size() + kSuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.end() - kSuffix, name.end(), [](unsigned char c) { return std::isalnum(c); })) continue;
        // Our own files only: no links, nothing but a plain file.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        // The lock attempt does not wait: it fails while writeFileAtomic holds its own lock, and
        // the file is then skipped.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(it->path().c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace eng::paths
