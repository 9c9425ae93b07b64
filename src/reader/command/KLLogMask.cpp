#include "reader/command/KLLogMask.h"

#include <set>

#include "core/KLParseUtil.h"
#include "core/StringUtil.h"

namespace pos {

using platform::Bytes;

namespace {

enum class Secret { None, Pan, BcdPan, Whole };

Secret secretOf(const Bytes& tag) {
    static const std::set<Bytes> pans = {{0xFF, 0x03}, {0xFF, 0x6E}};
    static const std::set<Bytes> whole = {{0xFF, 0x0B}, {0xFF, 0x0C}, {0xFF, 0x0D}, {0xFF, 0x23}, {0xFF, 0x24},
                                          {0xFF, 0x25}, {0xFF, 0x0F}, {0xFF, 0x18}, {0xFF, 0x19}, {0x57},
                                          {0x9F, 0x6B}, {0x56},       {0x9F, 0x1F}, {0x5F, 0x20}};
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

// Raw data: every run of 15 or more ASCII digits keeps its first 6 and last 4 digits.
std::string rawText(const Bytes& data) {
    std::string text;
    size_t i = 0;
    while (i < data.size()) {
        size_t end = i;
        while (end < data.size() && isDigit(data[end])) ++end;
        if (end - i >= 15) {
            text += keepEnds(Bytes(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(end)), 6, 4);
            i = end;
        } else if (end > i) {
            text += StringUtil::bytesToHexString(&data[i], static_cast<int>(end - i));
            i = end;
        } else {
            text += StringUtil::bytesToHexString(&data[i], 1);
            ++i;
        }
    }
    return text;
}

std::string containerText(const Bytes& value, int depth);

// Masked hex of a TLV list, or std::nullopt when the data is no whole list.
std::optional<std::string> tlvText(const Bytes& data, int depth) {
    if (data.empty()) return std::nullopt;
    std::string text;
    size_t offset = 0;
    while (offset < data.size()) {
        Bytes tag, value;
        uint32_t length = 0;
        const auto used = KLParseUtil::SplitTLV(data.data() + offset, data.size() - offset, tag, length, value);
        if (used == 0) return std::nullopt;
        const size_t valueStart = offset + used - value.size();
        text += StringUtil::bytesToHexString(&data[offset], static_cast<int>(valueStart - offset));
        switch (secretOf(tag)) {
            case Secret::Pan: text += keepEnds(value, 6, 4); break;
            case Secret::BcdPan: text += keepEnds(value, 3, 2); break;
            case Secret::Whole: text += std::string(value.size() * 2, '*'); break;
            case Secret::None:
                text += isContainer(tag) ? containerText(value, depth) : StringUtil::nsdata2HexStr(value);
                break;
        }
        offset += used;
    }
    return text;
}

// A value that may hold card data as a TLV list: the list itself, or the list behind one
// leading byte (the chip's data comes back that way), else raw data.
std::string containerText(const Bytes& value, int depth) {
    if (depth < 4) {
        if (auto inner = tlvText(value, depth + 1)) return *inner;
        if (value.size() > 1) {
            if (auto inner = tlvText(Bytes(value.begin() + 1, value.end()), depth + 1))
                return StringUtil::bytesToHexString(value.data(), 1) + *inner;
        }
    }
    return rawText(value);
}

}  // namespace

std::string KLLogMask::dataText(const Bytes& data) {
    if (auto text = tlvText(data, 0)) return *text;
    return rawText(data);
}

std::string KLLogMask::answerText(const Bytes& answer) {
    if (answer.size() < 2) return rawText(answer);
    const Bytes data(answer.begin(), answer.end() - 2);
    return dataText(data) + StringUtil::bytesToHexString(&answer[answer.size() - 2], 2);
}

std::string KLLogMask::frameText(const Bytes& frame) {
    // A command frame is CLA INS P1 P2 Lc(2) body Le; anything else is shown as raw data.
    if (frame.size() < 7) return rawText(frame);
    const size_t lc = (static_cast<size_t>(frame[4]) << 8) | frame[5];
    if (frame.size() != lc + 7) return rawText(frame);
    const Bytes body(frame.begin() + 6, frame.end() - 1);
    const std::string bodyText = body.empty() ? std::string() : dataText(body);
    return StringUtil::bytesToHexString(frame.data(), 6) + bodyText + StringUtil::bytesToHexString(&frame.back(), 1);
}

}  // namespace pos
