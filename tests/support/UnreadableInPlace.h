#pragma once
// Makes a file one that is there but cannot be read now, as a file the system refuses or whose
// read fails: the file is set aside and a socket node takes its place, which open() refuses to
// anyone, root included. Its end (or restore()) puts the file back as it was.
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace test {

class UnreadableInPlace {
public:
    explicit UnreadableInPlace(std::filesystem::path file)
        : file_(std::move(file)), aside_(std::filesystem::path(file_) += ".aside") {
        std::error_code error;
        hadFile_ = std::filesystem::exists(file_, error);
        if (hadFile_) std::filesystem::rename(file_, aside_, error);
        active_ = !error && ::mknod(file_.c_str(), S_IFSOCK | 0600, 0) == 0;
    }
    ~UnreadableInPlace() { restore(); }
    UnreadableInPlace(const UnreadableInPlace&) = delete;
    UnreadableInPlace& operator=(const UnreadableInPlace&) = delete;

    bool active() const { return active_; }
    // Nothing has been written in the file's place.
    bool untouched() const {
        std::error_code error;
        return std::filesystem::is_socket(file_, error);
    }
    // The file reads again, as it was.
    void restore() {
        if (restored_) return;
        restored_ = true;
        std::error_code error;
        std::filesystem::remove(file_, error);
        if (hadFile_) std::filesystem::rename(aside_, file_, error);
    }

private:
    std::filesystem::path file_;
    std::filesystem::path aside_;
    bool hadFile_ = false;
    bool active_ = false;
    bool restored_ = false;
};

}  // namespace test
