#pragma once
// The app's folders: its home (MORVANTA_HOME, else the user's data folder) with Documents,
// Library, Library/Caches and tmp, and the one way files and folders are created in them:
// folders 0700, files 0600, whatever the process's umask lets through beyond that.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

class Paths {
public:
    static constexpr unsigned kPrivateDirectoryMode = 0700;
    static constexpr unsigned kPrivateFileMode = 0600;

    // The home is MORVANTA_HOME, else $XDG_DATA_HOME/morvanta, else
    // <home>/.local/share/morvanta where <home> is HOME or, when HOME is unset, the user's
    // entry in the password database. Never a shared temporary folder: with no home at all
    // the process stops with a message. Each getter creates its folder when missing and
    // takes back from others the access an earlier release left them.
    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
    // Keys that must not travel with the data they protect, so never inside the home: beside
    // a MORVANTA_HOME (its name followed by ".keys"), else $XDG_CONFIG_HOME/morvanta, else
    // <home>/.config/morvanta. Created private when missing, like the others.
    static std::filesystem::path keys();

    // Creates the folder and every missing parent with kPrivateDirectoryMode; folders that
    // already exist keep their mode. True when the folder exists afterwards.
    [[nodiscard]] static bool createPrivateDirectory(const std::filesystem::path& dir);
    // Replaces the file's content: written to a new sibling temporary file created with
    // kPrivateFileMode (its folder created private when missing), then renamed over the
    // file, so a reader sees the old content or the new. With syncToDisk the bytes reach the
    // disk before the rename. False leaves the file as it was and no temporary behind. Every
    // temporary below ("<name>%tmp<pid>-<random>-<n>") is held under an exclusive flock from its
    // creation until after its rename or link: one whose lock is free is a dead writer's.
    [[nodiscard]] static bool writePrivateFile(const std::filesystem::path& path, const void* data, size_t size,
                                               bool syncToDisk = false);
    [[nodiscard]] static bool writePrivateFile(const std::filesystem::path& path, const Bytes& bytes,
                                               bool syncToDisk = false);
    [[nodiscard]] static bool writePrivateFile(const std::filesystem::path& path, std::string_view text,
                                               bool syncToDisk = false);
    // Creates an empty file with kPrivateFileMode in an existing folder when none is there (an
    // existing one is left as it is), so that a library that creates files with a wider mode
    // finds it made. True when a regular file is there afterwards.
    [[nodiscard]] static bool ensurePrivateFile(const std::filesystem::path& path);
    // Opens the file for reading and writing, created with kPrivateFileMode in an existing
    // folder when missing (`created` tells which), never through a link; an existing file
    // open to others is closed to them. The descriptor, or -1.
    [[nodiscard]] static int openPrivateFile(const std::filesystem::path& path, bool& created);
    // Flushes the folder's entries (a file created or renamed in it) to the disk.
    [[nodiscard]] static bool syncFolder(const std::filesystem::path& dir);
    // Creates the file with the bytes under a name nothing holds yet (a file or link already
    // there is left alone and gives false), with kPrivateFileMode, the bytes and the name on
    // disk before it returns. A failure leaves nothing under the name.
    [[nodiscard]] static bool writeNewPrivateFile(const std::filesystem::path& path, const void* data, size_t size);
    // As writePrivateFile with the content of the source file (which keeps its own mode).
    [[nodiscard]] static bool copyPrivateFile(const std::filesystem::path& source, const std::filesystem::path& path);
};

}  // namespace platform
