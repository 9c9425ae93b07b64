#pragma once
// Keeps the signatures of trade requests: each "image" is decoded into the journal (kept, or
// malformed with the reason) and, when a folder is set, written there as <trace>.png.
#include <filesystem>
#include <mutex>

#include "sim/host/HostJournal.h"
#include "sim/host/HostRequest.h"

namespace sim {

class SignatureStore {
public:
    explicit SignatureStore(HostJournal& journal) : journal_(journal) {}

    // "" keeps no PNG files (the pixels still go into the journal).
    void setFolder(const std::filesystem::path& folder);
    std::filesystem::path folder() const;

    // Does nothing for a request without "image".
    void keep(const HostRequest& request);

private:
    HostJournal& journal_;
    mutable std::mutex mutex_;
    std::filesystem::path folder_;
};

}  // namespace sim
