#pragma once
// Reads the JSON file in which earlier releases kept the partner calls they had taken, so that
// its calls move into the served-call store. Every entry must read whole: one that does not
// makes the file damaged, never a shorter list. A file the system does not let be read whole
// (too many files open, a failed read) is unreadable, not damaged: it is read again later.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/ServedCallRow.h"

namespace pos {

class EarlierServedCallsFile {
public:
    enum class State { absent, read, damaged, unreadable };
    struct Reading {
        State state = State::absent;
        std::vector<ServedCallRow> calls;
    };

    // A call kept with no time of its own ages from `now`, the moment it is first read: its
    // currenttime may be up to a day past the time it was taken.
    [[nodiscard]] static Reading read(const std::filesystem::path& file, int64_t now);

private:
    [[nodiscard]] static bool readEntries(const std::vector<uint8_t>& bytes, int64_t now,
                                          std::vector<ServedCallRow>& calls);
};

}  // namespace pos
