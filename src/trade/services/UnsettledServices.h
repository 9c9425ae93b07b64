#pragma once
// The service trades (transfers, repayment, top-ups) whose request may have left the phone and
// whose outcome is not known yet, kept in the user defaults from just before the request leaves
// until the host's answer, or the service's status query, tells it: an app that dies meanwhile
// still knows at its next start what to ask the host. A service is named by its reader and
// trace; it carries what its query needs (the request's date, batch and type). At most kMostKept
// are kept for each reader: past them that reader sends no service, and a store that holds more
// (planted, or garbled) is read only up to the bound; the rest stays where it is, never sent nor
// settled, and is counted. Another reader's notes never take a reader's room.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pos {

class UnsettledServices {
public:
    static constexpr const char* kDefaultsKey = "unsettledServices";
    static constexpr size_t kMostKept = 100;

    struct Entry {
        std::string terminal;  // the reader's hardware serial, the request's "psam_no"
        int32_t trace = 0;
        std::string date;  // the request's "pos_date", yyyyMMdd
        int32_t tradeType = 0;
        // The request's "lBatchNo": the host may open a new batch before the query goes. Empty
        // in an entry kept by a release that did not keep it.
        std::string batch;
        bool operator==(const Entry&) const = default;
    };

    struct Read {
        std::vector<Entry> entries;  // in the order asked for (one left unknown goes last), at most kMostKept
        size_t pastBound = 0;        // how many more the store holds
    };
    // What is kept (each request once); none when the store cannot be read now.
    [[nodiscard]] static std::optional<Read> read();
    // What is kept of the reader's services, bounded for that reader alone.
    [[nodiscard]] static std::optional<Read> read(const std::string& terminal);
    // The entries of read().
    [[nodiscard]] static std::optional<std::vector<Entry>> entries();
    // Adds the entry unless one of the same reader and trace is kept. True once it is on disk;
    // false when kMostKept of its reader are kept already (the request must not leave).
    [[nodiscard]] static bool keep(const Entry& entry);
    // True once no entry of the reader and trace is on disk.
    [[nodiscard]] static bool forget(const std::string& terminal, int32_t trace);
    // Moves the entries of the reader and trace behind every other kept entry, so that a
    // service whose outcome stays unknown does not keep the later ones from being asked for.
    // True once that order is on disk.
    [[nodiscard]] static bool sendToBack(const std::string& terminal, int32_t trace);
};

}  // namespace pos
