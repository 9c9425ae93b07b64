#pragma once
// The emulated reader's download memory: one part per download type, each with the CRC and
// length the phone announced for it, the 4096-byte sectors received so far (so that a broken
// download resumes where it stopped) and the part last installed.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

class ReaderDownloadStore {
public:
    using Bytes = platform::Bytes;
    static constexpr size_t kSectorSize = 4096;
    static constexpr int kWholePackage = -1;  // the TMS path stores the package as one part
    static constexpr int kControlProgram = 'C';
    static constexpr int kUserApplication = 'U';
    static constexpr int kParameters = 'P';

    // What the reader reports for a type: the CRC of the part it holds (in progress or
    // installed) and the sector to resume from.
    struct Status {
        uint16_t crc = 0;
        uint16_t sector = 0;
    };

    // CRC-16/CCITT-FALSE, the download protocol's check.
    static uint16_t crc16(const Bytes& data);

    Status status(int type) const;
    // The phone names the part it will send; a different part than the one in progress
    // starts over from sector 0.
    void prepare(int type, uint16_t crc, uint32_t length);
    // One sector of the prepared part; false for a sector past the resume point or too long.
    bool write(int type, uint16_t sector, const Bytes& data);
    struct InstalledPart {
        int type;
        Bytes data;
    };
    // Installs every part that arrived whole with its announced CRC; returns those.
    std::vector<InstalledPart> install();
    // The parts of a package (its 128-byte header, then the part table) classed by the
    // keyword of each part's header text; none for a part without one or outside the package.
    static std::vector<InstalledPart> packageParts(const Bytes& package);

    std::optional<Bytes> installed(int type) const;
    // (type, sector) of every sector received, in order.
    std::vector<std::pair<int, uint16_t>> sectorsReceived() const;
    int installCount() const;
    void clear();

private:
    struct Part {
        bool preparing = false;
        uint16_t targetCrc = 0;
        uint32_t targetLength = 0;
        Bytes received;
        uint16_t sectors = 0;  // whole sectors received from the start
        std::optional<Bytes> installed;
    };

    mutable std::mutex mutex_;
    std::map<int, Part> parts_;
    std::vector<std::pair<int, uint16_t>> sectorLog_;
    int installs_ = 0;
};

}  // namespace sim
