/*
 * Walks the source folders under a root, reads the #include lines of each file as text and reports
 * those that break the configured layering. check() gathers the files and hands them to
 * checkFile(), which finds a file's library and role and passes its includes to checkInclude(); an
 * include that names no project path goes on to checkVendor(). All of them append to one shared
 * vector, which lets checkFile() take back a breach that an exception covers. The constructor
 * sorts the folder table, and libraryOf() relies on that order.
 */
#include "LayeringChecker.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace layout {

namespace fs = std::filesystem;

namespace {

const char* const kScannedFolders[] = {"src", "sim", "apps", "tests/sim"};
const char* const kPeerLibrary = "sim";
const char* const kAppProgram = "pos";

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare() clamps to the length of the text, so a text shorter than the prefix is unequal
    // rather than an error.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isSource(const fs::path& path) {
    // The match is case-sensitive and includes the dot; a file with another extension is not
    // scanned.
    static const std::set<std::string> extensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
    return extensions.count(path.extension().string()) > 0;
}

// The line with any /* ... */ text removed; `inComment` carries an open comment to the next line.
std::string withoutBlockComments(const std::string& line, bool& inComment) {
    std::string out;
    size_t at = 0;
    while (at < line.size()) {
        if (inComment) {
            size_t end = line.find("*/", at);
            if (end == std::string::npos) return out;
            inComment = false;
            at = end + 2;
        } else {
            size_t start = line.find("/*", at);
            out += line.substr(at, start == std::string::npos ? std::string::npos : start - at);
            if (start == std::string::npos) return out;
            inComment = true;
            at = start + 2;
        }
    }
    return out;
}

// The header named by an #include line, and whether it is quoted; nothing for other lines.
std::optional<std::pair<std::string, bool>> includedBy(const std::string& code) {
    // The first non-blank character must be '#', so an include behind "//" is not counted.
    size_t at = code.find_first_not_of(" \t");
    if (at == std::string::npos || code[at] != '#') return std::nullopt;
    at = code.find_first_not_of(" \t", at + 1);
    // Blanks after '#' are allowed. "#include_next <x>" passes this test but fails the next one,
    // where '_' stands in place of the opening bracket or quote.
    if (at == std::string::npos || code.compare(at, 7, "include") != 0) return std::nullopt;
    at = code.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (code[at] != '<' && code[at] != '"')) return std::nullopt;
    const char close = code[at] == '<' ? '>' : '"';
    size_t end = code.find(close, at + 1);
    if (end == std::string::npos) return std::nullopt;
    return std::make_pair(code.substr(at + 1, end - at - 1), close == '"');
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    // The separator goes in only once out holds text, so {"a", "b"} gives "a, b" and an empty list
    // gives "".
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

const char* ruleName(LayeringRule rule) {
    switch (rule) {
        case LayeringRule::UnknownFolder: return "UnknownFolder";
        case LayeringRule::UpwardInclude: return "UpwardInclude";
        case LayeringRule::PlatformIncludesSystem: return "PlatformIncludesSystem";
        case LayeringRule::IncludesPeer: return "IncludesPeer";
        case LayeringRule::PeerIncludesSystem: return "PeerIncludesSystem";
        case LayeringRule::VendorOutsideOwner: return "VendorOutsideOwner";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

LayeringChecker::LayeringChecker(fs::path root, Layering layering)
    : root_(std::move(root)), layering_(std::move(layering)) {
    // Longest folder first, so src/signature/JBIG/ wins over src/signature/.
    std::sort(layering_.folders.begin(), layering_.folders.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

// Depth-first walk with an explicit stack. With links A -> {B} and B -> {A, C}, reachable("A") is
// {A, B, C}.
std::set<std::string> LayeringChecker::reachable(const std::string& library) const {
    std::set<std::string> seen;
    std::vector<std::string> pending = {library};
    while (!pending.empty()) {
        std::string next = pending.back();
        pending.pop_back();
        // Skipping a library already seen is what ends the walk when links form a cycle.
        if (!seen.insert(next).second) continue;
        auto found = layering_.links.find(next);
        // A library without an entry in links still counts as reachable; it just leads no further.
        if (found == layering_.links.end()) continue;
        pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
    return seen;
}

std::vector<LayeringViolation> LayeringChecker::check() const {
    std::vector<std::string> files;
    for (const char* folder : kScannedFolders) {
        if (!fs::is_directory(root_ / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / folder)) {
            if (entry.is_regular_file() && isSource(entry.path()))
                files.push_back(entry.path().lexically_relative(root_).generic_string());
        }
    }
    // Directory iteration has no fixed order; sorting makes the report stable and puts equal paths
    // side by side, as std::unique needs.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<LayeringViolation> out;
    for (const auto& file : files) checkFile(file, out);
    return out;
}

std::vector<LayeringChecker::Include> LayeringChecker::includesOf(const fs::path& file) {
    std::vector<Include> out;
    std::ifstream in(file);
    std::string line;
    // Lives outside the loop so that a block comment spanning several lines hides the includes
    // inside it.
    bool inComment = false;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (auto include = includedBy(withoutBlockComments(line, inComment)))
            out.push_back({number, include->first, include->second});
    }
    return out;
}

std::string LayeringChecker::libraryOf(const std::string& relative) const {
    // The first match is the longest because of the constructor's sort. The '/' that ends each
    // folder keeps "src/core/" from matching "src/corelib/x.h".
    for (const auto& [folder, library] : layering_.folders) {
        if (startsWith(relative, folder)) return library;
    }
    return "";
}

LayeringChecker::Role LayeringChecker::roleOf(const std::string& library) {
    if (library == kPeerLibrary) return Role::Peer;
    if (library == kAppProgram) return Role::App;
    if (startsWith(library, "platform_")) return Role::Platform;
    return Role::System;
}

std::string LayeringChecker::resolve(const std::string& fromFile, const Include& include) const {
    const std::string& header = include.header;
    if (include.quoted) {
        // From src/net/http/A.cpp, "../B.h" becomes src/net/B.h.
        fs::path beside = (fs::path(fromFile).parent_path() / header).lexically_normal();
        // A file next to the including one wins over the src/ root. A "../" path is taken even
        // when no such file exists, since it can only be relative to the includer.
        if (fs::exists(root_ / beside) || startsWith(header, "../")) return beside.generic_string();
    }
    if (startsWith(header, "sim/")) return header;
    // System code and platform layers are included from the src/ root ("core/...").
    std::string top = header.substr(0, header.find('/') + 1);
    for (const auto& entry : layering_.folders) {
        // For "core/Text.h" top is "core/", which matches any folder below src/core/. A header
        // without a slash leaves top empty, because npos + 1 is 0, and the size test turns it
        // away.
        if (top.size() > 1 && startsWith(entry.first, "src/" + top)) return "src/" + header;
    }
    return "";
}

std::string LayeringChecker::vendorOf(const std::string& header) const {
    // The map runs in key order, so if one prefix begins another, the shorter one is returned.
    for (const auto& entry : layering_.vendorOwners) {
        if (startsWith(header, entry.first)) return entry.first;
    }
    return "";
}

void LayeringChecker::checkFile(const std::string& relative, std::vector<LayeringViolation>& out) const {
    std::string library = libraryOf(relative);
    if (library.empty()) {
        out.push_back({relative, 0, "", LayeringRule::UnknownFolder, "its folder belongs to no library"});
        return;
    }
    Role role = roleOf(library);
    for (const auto& include : includesOf(root_ / relative)) {
        size_t before = out.size();
        checkInclude(relative, library, role, include, out);
        // checkInclude() adds at most one entry, and resize() drops it again. The exception is
        // looked up by the header as written in the source, not by its resolved path.
        if (out.size() > before && layering_.exceptions.count({relative, include.header})) out.resize(before);
    }
}

void LayeringChecker::checkInclude(const std::string& relative, const std::string& library, Role role,
                                   const Include& include, std::vector<LayeringViolation>& out) const {
    std::string target = resolve(relative, include);
    if (target.empty()) return checkVendor(relative, library, include, out);
    std::string used = libraryOf(target);
    if (used.empty() || used == library) return;
    auto report = [&](LayeringRule rule, std::string why) {
        out.push_back({relative, include.line, include.header, rule, std::move(why)});
    };
    Role usedRole = roleOf(used);
    if (usedRole == Role::Peer) {
        // The application may include the peer without a link being checked; this branch never
        // reaches reachable().
        if (role != Role::Peer && role != Role::App)
            report(LayeringRule::IncludesPeer, library + " includes a test peer");
    } else if (role == Role::Peer) {
        // Platform layers are open to a peer whether or not a link is listed.
        if (usedRole != Role::Platform) report(LayeringRule::PeerIncludesSystem, "a test peer includes " + used);
    } else if (role == Role::Platform && usedRole != Role::Platform) {
        report(LayeringRule::PlatformIncludesSystem, library + " includes system code (" + used + ")");
    } else if (!reachable(library).count(used)) {
        // Left for this test are system and application code, and one platform layer including
        // another.
        report(LayeringRule::UpwardInclude, library + " includes " + used + ", which it does not link");
    }
}

void LayeringChecker::checkVendor(const std::string& relative, const std::string& library, const Include& include,
                                  std::vector<LayeringViolation>& out) const {
    std::string vendor = vendorOf(include.header);
    if (vendor.empty()) return;
    // at() finds its key, since vendorOf() returned it from this same map.
    const auto& owners = layering_.vendorOwners.at(vendor);
    // Owners are compared by exact name; linking an owner gives no right to its vendor headers.
    if (std::find(owners.begin(), owners.end(), library) != owners.end()) return;
    out.push_back({relative, include.line, include.header, LayeringRule::VendorOutsideOwner,
                   library + " uses " + vendor + ", owned by " + joinNames(owners)});
}

}  // namespace layout
