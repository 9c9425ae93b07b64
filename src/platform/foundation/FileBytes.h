#pragma once
// The whole content of a file, or nothing when it cannot be opened; and a file read whole,
// told apart from one that is not there and one the system does not let be read. Only a regular
// file is read: a pipe, a socket or a device in its place is never opened for long (its open
// does not wait for a writer) and reads as not a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace platform {

struct WholeFile {
    enum class State {
        absent,
        read,
        // Something else than a file is in its place (a folder, a pipe...).
        notAFile,
        // There, but not read whole: refused by the system (too many files open...) or a read
        // failed. It may read later; it is not a file found wrong.
        unreadable,
    };
    State state = State::absent;
    Bytes bytes;
};

// What a name that could not be opened stands for, told by its type whatever the open's error: a
// socket, a device, a folder or (not followed) a link is not a file, whether or not it opens.
inline WholeFile::State typeOfUnopened(const std::filesystem::path& path, bool throughLink) {
    const int openError = errno;
    struct stat status = {};
    const int got = throughLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    WholeFile::State state = WholeFile::State::unreadable;
    if (got != 0 && errno == ENOENT) state = WholeFile::State::absent;
    else if (got == 0 && !S_ISREG(status.st_mode)) state = WholeFile::State::notAFile;
    else if (got != 0 && openError == ENOENT) state = WholeFile::State::absent;
    errno = openError;
    return state;
}

// Opened without waiting (a pipe's open would wait for a writer) and kept open only when it is a
// regular file; -1 with the state otherwise.
inline int openRegularFile(const std::filesystem::path& path, bool throughLink, WholeFile::State& state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (throughLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        state = typeOfUnopened(path, throughLink);
        return -1;
    }
    struct stat status = {};
    state = WholeFile::State::read;
    if (::fstat(fd, &status) != 0) state = WholeFile::State::unreadable;
    else if (!S_ISREG(status.st_mode)) state = WholeFile::State::notAFile;
    if (state != WholeFile::State::read) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// At most `most` bytes from the start of an open file; `more` is set when it holds more.
inline WholeFile readOpenFile(int fd, size_t most, bool* more = nullptr) {
    WholeFile file{WholeFile::State::read, {}};
    uint8_t chunk[16384];
    for (;;) {
        const size_t room = most - file.bytes.size();
        const ssize_t got = ::read(fd, chunk, room == 0 ? 1 : std::min(room, sizeof chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) file = {WholeFile::State::unreadable, {}};
        if (got <= 0) break;
        if (room == 0) {
            if (more) *more = true;
            break;
        }
        file.bytes.insert(file.bytes.end(), chunk, chunk + got);
    }
    return file;
}

// Without throughLink a link in the file's place is not followed: it reads as notAFile. With
// `most`, no more than that is read: `more` is set when the file holds more.
inline WholeFile readWholeFile(const std::filesystem::path& path, bool throughLink = true,
                               size_t most = SIZE_MAX, bool* more = nullptr) {
    WholeFile file;
    const int fd = openRegularFile(path, throughLink, file.state);
    if (fd < 0) return file;
    file = readOpenFile(fd, most, more);
    ::close(fd);
    return file;
}

inline std::optional<Bytes> readFileBytes(const std::filesystem::path& path) {
    auto file = readWholeFile(path);
    if (file.state != WholeFile::State::read) return std::nullopt;
    return std::move(file.bytes);
}

}  // namespace platform
