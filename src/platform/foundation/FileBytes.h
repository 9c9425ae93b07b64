#pragma once
// The whole content of a file, or nothing when it cannot be opened; and a file read whole,
// told apart from one that is not there and one the system does not let be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace platform {

inline std::optional<Bytes> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct WholeFile {
    enum class State {
        absent,
        read,
        // Something else than a file is in its place (a folder...).
        notAFile,
        // There, but not read whole: refused by the system (too many files open...) or a read
        // failed. It may read later; it is not a file found wrong.
        unreadable,
    };
    State state = State::absent;
    Bytes bytes;
};

// Without throughLink a link in the file's place is not followed: it reads as notAFile.
inline WholeFile readWholeFile(const std::filesystem::path& path, bool throughLink = true) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
    if (fd < 0 && errno == ELOOP && !throughLink) return {WholeFile::State::notAFile, {}};
    if (fd < 0) return {errno == ENOENT ? WholeFile::State::absent : WholeFile::State::unreadable, {}};
    struct stat status = {};
    WholeFile file{WholeFile::State::read, {}};
    if (::fstat(fd, &status) != 0) {
        file.state = WholeFile::State::unreadable;
    } else if (!S_ISREG(status.st_mode)) {
        file.state = WholeFile::State::notAFile;
    } else {
        uint8_t chunk[16384];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) file = {WholeFile::State::unreadable, {}};
            if (got <= 0) break;
            file.bytes.insert(file.bytes.end(), chunk, chunk + got);
        }
    }
    ::close(fd);
    return file;
}

}  // namespace platform
