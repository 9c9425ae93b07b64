#include "platform/foundation/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The user's home from the password database, for a process started without HOME.
fs::path passwordHome() {
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
    return found->pw_dir;
}

fs::path homeLocation() {
    if (const char* home = nonEmptyEnv("MORVANTA_HOME")) return home;
    if (const char* data = nonEmptyEnv("XDG_DATA_HOME")) return fs::path(data) / "morvanta";
    if (const char* user = nonEmptyEnv("HOME")) return fs::path(user) / ".local/share/morvanta";
    if (fs::path user = passwordHome(); !user.empty()) return user / ".local/share/morvanta";
    // A world-readable fallback such as /tmp would hand the app's data to every local user.
    std::fputs("morvanta: no home folder for the app's data: set HOME or MORVANTA_HOME\n", stderr);
    std::abort();
}

fs::path keysLocation() {
    if (const char* home = nonEmptyEnv("MORVANTA_HOME")) {
        fs::path dir = fs::path(home).lexically_normal();
        if (!dir.has_filename()) dir = dir.parent_path();
        return dir.parent_path() / (dir.filename().string() + ".keys");
    }
    if (const char* config = nonEmptyEnv("XDG_CONFIG_HOME")) return fs::path(config) / "morvanta";
    if (const char* user = nonEmptyEnv("HOME")) return fs::path(user) / ".config/morvanta";
    if (fs::path user = passwordHome(); !user.empty()) return user / ".config/morvanta";
    std::fputs("morvanta: no home folder for the app's keys: set HOME or MORVANTA_HOME\n", stderr);
    std::abort();
}

// Creates the folder when missing; a failure shows later, when a file inside it is opened.
// A folder an earlier release left open to others is closed again.
fs::path ensured(fs::path dir) {
    struct stat status = {};
    if (::stat(dir.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode) && (status.st_mode & 077) != 0 && status.st_uid == ::getuid())
            ::chmod(dir.c_str(), Paths::kPrivateDirectoryMode);
    } else {
        (void)Paths::createPrivateDirectory(dir);
    }
    return dir;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A name beside the target that no other writer uses at the same moment: the pid alone is not
// enough (programs in other pid namespaces, a container's app, share pids), so a random part
// drawn once per process goes with it. "%t" is never an escape in the caches' escaped key names,
// so no cached key can name it either.
fs::path temporaryBeside(const fs::path& path) {
    static const std::string processPart = [] {
        std::random_device random;
        char text[24];
        std::snprintf(text, sizeof text, "%08x%08x", random(), random());
        return std::to_string(::getpid()) + "-" + text;
    }();
    static std::atomic<unsigned> counter{0};
    fs::path temporary = path;
    temporary += "%tmp" + processPart + "-" + std::to_string(counter.fetch_add(1));
    return temporary;
}

// Created new (never through an existing file or link, nor over another writer's temporary)
// with the private mode; -1 with EEXIST when the name is taken.
int openNewPrivateFile(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Paths::kPrivateFileMode);
}

// A temporary beside the target, created new and locked (flock, exclusive) until its writer
// closes it after the rename or link: a start that finds one it can lock finds a dead writer's,
// whatever pid its name holds. A start may have taken one between its creation and its lock (it
// unlinks it under the lock), so the writer goes on only with one still under its name.
struct LockedTemporary {
    fs::path path;
    int fd = -1;
};

LockedTemporary createLockedTemporary(const fs::path& target) {
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        LockedTemporary temporary{temporaryBeside(target), -1};
        temporary.fd = openNewPrivateFile(temporary.path);
        if (temporary.fd < 0 && errno == EEXIST) continue;  // another name
        if (temporary.fd < 0) return temporary;
        const bool locked = ::flock(temporary.fd, LOCK_EX | LOCK_NB) == 0;
        // A file system without locks: no start can take the lock to remove it either.
        if (!locked && errno != EWOULDBLOCK) return temporary;
        struct stat status = {};
        if (locked && ::fstat(temporary.fd, &status) == 0 && status.st_nlink > 0) return temporary;
        ::close(temporary.fd);  // taken away by a start meanwhile: another name
    }
    return {};
}

// The temporary goes under the target's name only when its close reports no failed write (a
// write not flushed may fail only then). Its lock stays with a second descriptor of the same
// open file until after the rename, so that no start takes it for a dead writer's before.
bool renameInto(const LockedTemporary& temporary, const fs::path& path) {
    const int lockHolder = ::dup(temporary.fd);
    const bool closed = ::close(temporary.fd) == 0;
    const bool renamed = closed && lockHolder >= 0 && ::rename(temporary.path.c_str(), path.c_str()) == 0;
    if (!renamed) ::unlink(temporary.path.c_str());
    if (lockHolder >= 0) ::close(lockHolder);
    return renamed;
}

// A write that failed leaves neither a half-written temporary nor a half-written file.
void discard(const LockedTemporary& temporary) {
    ::unlink(temporary.path.c_str());
    ::close(temporary.fd);
}

}  // namespace

fs::path Paths::home() { return ensured(homeLocation()); }
fs::path Paths::documents() { return ensured(homeLocation() / "Documents"); }
fs::path Paths::library() { return ensured(homeLocation() / "Library"); }
fs::path Paths::caches() { return ensured(homeLocation() / "Library" / "Caches"); }
fs::path Paths::tmp() { return ensured(homeLocation() / "tmp"); }
fs::path Paths::keys() { return ensured(keysLocation()); }

bool Paths::createPrivateDirectory(const fs::path& dir) {
    if (dir.empty()) return false;
    std::error_code error;
    if (fs::is_directory(dir, error)) return true;
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir && !createPrivateDirectory(parent)) return false;
    if (::mkdir(dir.c_str(), kPrivateDirectoryMode) == 0) return true;
    return errno == EEXIST && fs::is_directory(dir, error);  // made by another thread meanwhile
}

bool Paths::writePrivateFile(const fs::path& path, const void* data, size_t size, bool syncToDisk) {
    if (!createPrivateDirectory(path.parent_path())) return false;
    const LockedTemporary temporary = createLockedTemporary(path);
    if (temporary.fd < 0) return false;
    if (!writeAll(temporary.fd, static_cast<const char*>(data), size) || (syncToDisk && ::fsync(temporary.fd) != 0)) {
        discard(temporary);
        return false;
    }
    return renameInto(temporary, path);
}

// Written whole beside it first, then linked under the name, which fails when the name is taken:
// the name never shows a part of the bytes.
bool Paths::writeNewPrivateFile(const fs::path& path, const void* data, size_t size) {
    if (!createPrivateDirectory(path.parent_path())) return false;
    const LockedTemporary temporary = createLockedTemporary(path);
    if (temporary.fd < 0) return false;
    const bool ok = writeAll(temporary.fd, static_cast<const char*>(data), size) && ::fsync(temporary.fd) == 0 &&
                    ::link(temporary.path.c_str(), path.c_str()) == 0;
    discard(temporary);
    if (ok && syncFolder(path.parent_path())) return true;
    if (ok) ::unlink(path.c_str());
    return false;
}

bool Paths::writePrivateFile(const fs::path& path, const Bytes& bytes, bool syncToDisk) {
    return writePrivateFile(path, bytes.data(), bytes.size(), syncToDisk);
}

bool Paths::writePrivateFile(const fs::path& path, std::string_view text, bool syncToDisk) {
    return writePrivateFile(path, text.data(), text.size(), syncToDisk);
}

bool Paths::ensurePrivateFile(const fs::path& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd >= 0) return ::close(fd) == 0;
    std::error_code error;
    return errno == EEXIST && fs::is_regular_file(path, error);
}

int Paths::openPrivateFile(const fs::path& path, bool& created) {
    created = false;
    if (path.empty()) return -1;
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, kPrivateFileMode);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    if ((status.st_mode & 077) != 0) ::fchmod(fd, kPrivateFileMode);
    return fd;
}

bool Paths::syncFolder(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool Paths::copyPrivateFile(const fs::path& source, const fs::path& path) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const LockedTemporary temporary =
        createPrivateDirectory(path.parent_path()) ? createLockedTemporary(path) : LockedTemporary{};
    bool ok = temporary.fd >= 0;
    std::vector<char> buffer(65536);
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = writeAll(temporary.fd, buffer.data(), static_cast<size_t>(got));
    }
    ::close(in);
    if (ok) return renameInto(temporary, path);
    if (temporary.fd >= 0) discard(temporary);
    return false;
}

}  // namespace platform
