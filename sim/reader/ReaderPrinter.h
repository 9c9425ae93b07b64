#pragma once
// The emulated reader's printer: takes the print command (0B 03: FF11 copy count, FF12 lines
// "1B 04 position type align zoom length(2) content"), prints the whole list once per copy
// and keeps every copy. Paper can run out now or at a later copy; a reader built without a
// printer refuses the command as an unknown one. Used under the command handler's lock.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "sim/reader/CommandFrame.h"

namespace sim {

class ReaderPrinter {
public:
    using Bytes = platform::Bytes;

    struct PrintedLine {
        int position = 0;
        int type = 0;
        int align = 0;
        int zoom = 0;
        std::string text;  // GB18030 decoded, or hex digits for type 2
        bool operator==(const PrintedLine&) const = default;
    };
    using Slip = std::vector<PrintedLine>;

    explicit ReaderPrinter(bool fitted) : fitted_(fitted) {}

    // Data and status word: 90 00 once every copy printed, 8E 31 when paper ran out first.
    Bytes print(const CommandFrame& frame);

    // Out of paper now (true), or paper back in (false, which also forgets a later run-out).
    void setPaperOut(bool out);
    // The k-th copy printed from now finds no paper: copies 1 .. k-1 print, then 8E 31.
    void paperOutAtCopy(int k);
    const std::vector<Slip>& slips() const { return printed_; }

private:
    std::optional<Slip> parseLines(const Bytes& lines) const;
    // Whether there is paper for one more copy; uses up the copies left before a run-out.
    bool takeSheet();

    bool fitted_;
    bool paperOut_ = false;
    std::optional<int> copiesBeforeRunOut_;
    std::vector<Slip> printed_;
};

}  // namespace sim
