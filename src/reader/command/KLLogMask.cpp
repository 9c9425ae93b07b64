#include "reader/command/KLLogMask.h"

#include <algorithm>
#include <set>

#include "core/KLParseUtil.h"
#include "core/StringUtil.h"

namespace pos {

using platform::Bytes;

namespace {

enum class Secret { None, Pan, BcdPan, Whole };

Secret secretOf(const Bytes& tag) {
    static const std::set<Bytes> pans = {{0xFF, 0x03}, {0xFF, 0x6E}};
    // Tracks (plain and enciphered), the enciphered card number, PAN and PIN blocks, the
    // offline PIN, the chip's tracks and the cardholder's name.
    static const std::set<Bytes> whole = {{0xFF, 0x0B}, {0xFF, 0x0C}, {0xFF, 0x0D}, {0xFF, 0x23}, {0xFF, 0x24},
                                          {0xFF, 0x25}, {0xFF, 0x0F}, {0xFF, 0x18}, {0xFF, 0x19}, {0xFF, 0x07},
                                          {0xFF, 0x70}, {0x57},       {0x9F, 0x6B}, {0x56},       {0x9F, 0x1F},
                                          {0x5F, 0x20}, {0x9F, 0x0B}};
    if (pans.count(tag)) return Secret::Pan;
    if (tag == Bytes{0x5A}) return Secret::BcdPan;
    if (whole.count(tag)) return Secret::Whole;
    return Secret::None;
}

// Values that are themselves TLV lists holding card data.
bool isContainer(const Bytes& tag) {
    static const std::set<Bytes> containers = {{0xFF, 0x56}, {0xFF, 0x74}, {0x70}, {0x77}, {0x61}, {0x6F}, {0xA5}};
    return containers.count(tag) > 0;
}

std::string hidden(size_t bytes) { return std::string(bytes * 2, '*'); }

std::string hexOf(const Bytes& data, size_t from, size_t to) {
    return to > from ? StringUtil::bytesToHexString(&data[from], static_cast<int>(to - from)) : std::string();
}

// Hex of the bytes with all but the first keep and the last tail bytes shown as "**".
std::string keepEnds(const Bytes& value, size_t keep, size_t tail) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        const bool shown = value.size() > keep + tail && (i < keep || i >= value.size() - tail);
        text += shown ? StringUtil::bytesToHexString(&value[i], 1) : "**";
    }
    return text;
}

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

bool passesLuhn(const Bytes& data, size_t from, size_t to) {
    int sum = 0;
    bool twice = false;
    for (size_t i = to; i-- > from; twice = !twice) {
        int digit = data[i] - '0';
        if (twice) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
    }
    return sum % 10 == 0;
}

// Card numbers have 13 to 19 digits; runs of 15 or more are taken for one whatever their
// check digit, shorter ones (a 14-digit clock text is common) only when the check digit fits.
bool isCardNumber(const Bytes& data, size_t from, size_t to) {
    const size_t digits = to - from;
    return digits >= 15 || (digits >= 13 && passesLuhn(data, from, to));
}

bool isTrackSeparator(uint8_t b) { return b == '=' || b == '^' || b == 'D' || b == 'd'; }

// Raw data: a card number keeps its first 6 and last 4 digits; a track around it (what
// follows a separator after the number, up to the end sentinel) is hidden whole.
std::string rawText(const Bytes& data) {
    std::string text;
    size_t i = 0;
    while (i < data.size()) {
        size_t end = i;
        while (end < data.size() && isDigit(data[end])) ++end;
        if (end > i && isCardNumber(data, i, end)) {
            text += keepEnds(Bytes(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(end)), 6, 4);
            i = end;
            if (i < data.size() && isTrackSeparator(data[i])) {
                size_t trackEnd = i;
                while (trackEnd < data.size() && data[trackEnd] != '?') ++trackEnd;
                trackEnd = std::min(trackEnd + 1, data.size());
                text += hidden(trackEnd - i);
                i = trackEnd;
            }
        } else {
            const size_t stop = std::max(end, i + 1);
            text += hexOf(data, i, stop);
            i = stop;
        }
    }
    return text;
}

std::string containerText(const Bytes& value, int depth);

// The whole items at the start of a TLV list, masked, and how many bytes they take.
struct Items {
    std::string text;
    size_t length = 0;
};

Items maskItems(const Bytes& data, int depth) {
    Items items;
    while (items.length < data.size()) {
        const size_t offset = items.length;
        Bytes tag, value;
        uint32_t length = 0;
        const auto used = KLParseUtil::SplitTLV(data.data() + offset, data.size() - offset, tag, length, value);
        if (used == 0) break;
        items.text += hexOf(data, offset, offset + used - value.size());
        switch (secretOf(tag)) {
            case Secret::Pan: items.text += keepEnds(value, 6, 4); break;
            case Secret::BcdPan: items.text += keepEnds(value, 3, 2); break;
            case Secret::Whole: items.text += hidden(value.size()); break;
            case Secret::None:
                items.text += isContainer(tag) ? containerText(value, depth) : StringUtil::nsdata2HexStr(value);
                break;
        }
        items.length += used;
    }
    return items;
}

// A TLV list, with whatever follows its last whole item hidden (it may be a cut item holding
// card data); data that does not start with an item reads as raw data.
std::string maskedList(const Bytes& data, int depth) {
    const Items items = maskItems(data, depth);
    if (items.length == 0) return rawText(data);
    return items.text + hidden(data.size() - items.length);
}

// A value that may hold card data as a TLV list: the list itself, or the list behind one
// leading byte (the chip's data comes back that way), whichever reads further.
std::string containerText(const Bytes& value, int depth) {
    if (depth >= 4) return hidden(value.size());
    const Items direct = maskItems(value, depth + 1);
    if (direct.length < value.size() && value.size() > 1) {
        const Items behind = maskItems(Bytes(value.begin() + 1, value.end()), depth + 1);
        if (behind.length > 0 && behind.length + 1 > direct.length)
            return hexOf(value, 0, 1) + behind.text + hidden(value.size() - 1 - behind.length);
    }
    if (direct.length == 0) return rawText(value);
    return direct.text + hidden(value.size() - direct.length);
}

// Bodies that carry a key (a work key, a new master key) are never shown.
bool carriesKey(uint8_t ins, uint8_t p1) { return (ins == 0x8A && p1 == 0x01) || (ins == 0x8B && p1 == 0x04); }

}  // namespace

std::string KLLogMask::dataText(const Bytes& data) { return maskedList(data, 0); }

std::string KLLogMask::answerText(const Bytes& answer) {
    if (answer.size() < 2) return rawText(answer);
    const Bytes data(answer.begin(), answer.end() - 2);
    return dataText(data) + hexOf(answer, answer.size() - 2, answer.size());
}

std::string KLLogMask::frameText(const Bytes& frame) {
    // A command frame is CLA INS P1 P2 Lc(2) body Le; anything else is shown as raw data.
    if (frame.size() < 7) return rawText(frame);
    const size_t lc = (static_cast<size_t>(frame[4]) << 8) | frame[5];
    if (frame.size() != lc + 7) return rawText(frame);
    const Bytes body(frame.begin() + 6, frame.end() - 1);
    const std::string bodyText = carriesKey(frame[1], frame[2]) ? hidden(body.size()) : dataText(body);
    return hexOf(frame, 0, 6) + bodyText + hexOf(frame, frame.size() - 1, frame.size());
}

}  // namespace pos
