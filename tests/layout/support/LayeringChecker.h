#pragma once
// Reads every #include of the source tree and reports those that run against the layering:
// a library including one it does not link, a platform layer or a test peer including system
// code, system code including a test peer, or a vendor header outside the layers that own it.
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layout {

struct Layering {
    // Source folder (relative to the root, ending in '/') -> the library it builds; the longest
    // matching folder wins. Libraries named "platform_*" are platform layers.
    std::vector<std::pair<std::string, std::string>> folders;
    // Library -> the libraries its CMake line links directly.
    std::map<std::string, std::vector<std::string>> links;
    // Vendor header prefix (e.g. "openssl/", "sqlite3.h") -> the libraries that may include it.
    std::map<std::string, std::vector<std::string>> vendorOwners;
    // Known breaches: (file relative to the root, included header) pairs left alone on purpose.
    std::set<std::pair<std::string, std::string>> exceptions;
};

enum class LayeringRule {
    UnknownFolder,           // a source folder no library builds
    UpwardInclude,           // a library including one it does not link
    PlatformIncludesSystem,  // a platform layer including system code
    IncludesPeer,            // system code or a platform layer including a test peer
    PeerIncludesSystem,      // a test peer (or its program or test) including system code
    VendorOutsideOwner,      // a vendor header outside the libraries that own it
};

struct LayeringViolation {
    std::string file;  // relative to the root
    size_t line = 0;
    std::string header;
    LayeringRule rule = LayeringRule::UnknownFolder;
    std::string why;
};

class LayeringChecker {
public:
    LayeringChecker(std::filesystem::path root, Layering layering);

    // Every breach in src/, sim/, apps/ and tests/sim/, in path order.
    std::vector<LayeringViolation> check() const;
    // The libraries `library` links, directly or through others (itself included).
    std::set<std::string> reachable(const std::string& library) const;

private:
    struct Include {
        size_t line;
        std::string header;
        bool quoted;
    };
    // The kind of code a library is: the peers (sim) and the application program (pos) have
    // their own rules.
    enum class Role { System, Platform, Peer, App };

    static std::vector<Include> includesOf(const std::filesystem::path& file);
    std::string libraryOf(const std::string& relative) const;
    static Role roleOf(const std::string& library);
    // The root-relative path a project header names, or empty for an outside header.
    std::string resolve(const std::string& fromFile, const Include& include) const;
    std::string vendorOf(const std::string& header) const;
    void checkFile(const std::string& relative, std::vector<LayeringViolation>& out) const;
    void checkInclude(const std::string& relative, const std::string& library, Role role, const Include& include,
                      std::vector<LayeringViolation>& out) const;
    void checkVendor(const std::string& relative, const std::string& library, const Include& include,
                     std::vector<LayeringViolation>& out) const;

    std::filesystem::path root_;
    Layering layering_;
};

const char* ruleName(LayeringRule rule);

}  // namespace layout
