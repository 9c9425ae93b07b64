#pragma once
// Receiver of a package download's outcome, called on the download thread.
#include <cstdint>

namespace pos {

class CommDownloadCallback {
public:
    virtual ~CommDownloadCallback() = default;
    virtual void onDownloadComplete() = 0;
    virtual void onDownloadProgress(uint32_t current, uint32_t total) = 0;
    virtual void onDownloadError(int32_t code) = 0;
};

}  // namespace pos
