/*
 * Turns one print command into stored copies of a parsed slip. The whole line list is parsed
 * before a sheet is used, so a malformed list prints nothing; takeSheet then decides copy by copy
 * whether paper is left. The countdown and the paper state outlive a command, so a run-out planned
 * now can strike in a later print.
 */
#include "sim/reader/ReaderPrinter.h"

#include "platform/foundation/TextEncoding.h"
#include "sim/reader/ReaderAnswer.h"
#include "sim/reader/ReaderTlv.h"
#include "sim/support/SimCursor.h"

namespace sim {

using platform::Bytes;

void ReaderPrinter::setPaperOut(bool out) {
    paperOut_ = out;
    copiesBeforeRunOut_.reset();
}

// Also puts paper back in at once. k = 3 leaves a countdown of 2, so two sheets are taken and the
// third fails; k of 1 or less fails the next sheet.
void ReaderPrinter::paperOutAtCopy(int k) {
    paperOut_ = false;
    copiesBeforeRunOut_ = k > 1 ? k - 1 : 0;
}

bool ReaderPrinter::takeSheet() {
    // Tested before the countdown is lowered, so 0 means that this very sheet is the missing one.
    if (copiesBeforeRunOut_ && *copiesBeforeRunOut_ == 0) {
        paperOut_ = true;
        copiesBeforeRunOut_.reset();
    }
    if (paperOut_) return false;
    if (copiesBeforeRunOut_) --*copiesBeforeRunOut_;
    return true;
}

Bytes ReaderPrinter::print(const CommandFrame& frame) {
    if (!fitted_) return ReaderAnswer::unsupported();
    if (paperOut_) return ReaderAnswer::paperOut();
    const auto items = ReaderTlv::parseMap(frame.body);
    const auto copies = items.find(ReaderTlv::hex("ff11"));
    const auto lines = items.find(ReaderTlv::hex("ff12"));
    // Only the first byte counts. A missing or empty item means one copy, and a byte of 0 prints
    // nothing but still answers ok.
    const int count = copies != items.end() && !copies->second.empty() ? copies->second[0] : 1;
    const auto slip = parseLines(lines != items.end() ? lines->second : Bytes{});
    if (!slip) return ReaderAnswer::formatError();
    for (int i = 0; i < count; ++i) {
        if (!takeSheet()) return ReaderAnswer::paperOut();
        printed_.push_back(*slip);
    }
    return ReaderAnswer::ok();
}

std::optional<ReaderPrinter::Slip> ReaderPrinter::parseLines(const Bytes& lines) const {
    Slip slip;
    SimCursor cursor(lines);
    while (cursor.remaining() > 0) {
        const auto escape = cursor.u8();
        const auto command = cursor.u8();
        const auto head = cursor.bytes(4);
        const auto length = cursor.u16();
        if (!length || *escape != 0x1B || *command != 0x04) return std::nullopt;
        const auto content = cursor.bytes(*length);
        if (!content) return std::nullopt;
        PrintedLine line{(*head)[0], (*head)[1], (*head)[2], (*head)[3], {}};
        if (line.type == 2) {
            static const char* digits = "0123456789abcdef";
            for (uint8_t b : *content) line.text += {digits[b >> 4], digits[b & 0x0F]};
        } else {
            // Text that does not decode leaves a line with empty text in the slip instead of
            // refusing the command.
            line.text = platform::TextEncoding::fromGB18030(*content).value_or(std::string());
        }
        slip.push_back(std::move(line));
    }
    return slip;
}

}  // namespace sim
