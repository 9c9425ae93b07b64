/*
 * Cuts a reader's version reply into its fields by fixed byte positions and passes eight 64-byte
 * slices on to KLTmsFileVersionInfo for decoding. The reply's length is tested first, and the
 * later steps rely on that test.
 */
#include "reader/download/KLTmsCmdVersionInfo.h"

namespace pos {

using platform::Bytes;

namespace {

// Up to the first blank (or zero byte) of the span.
std::string word(const Bytes& reply, size_t offset, size_t length) {
    // Nothing here compares the index with the reply's size, so the caller must make sure the
    // whole span exists.
    std::string text;
    for (size_t i = offset; i < offset + length && reply[i] != ' ' && reply[i] != 0; ++i)
        text += static_cast<char>(reply[i]);
    return text;
}

}  // namespace

KLTmsCmdVersionInfo KLTmsCmdVersionInfo::initWithData(const Bytes& reply) {
    KLTmsCmdVersionInfo info;
    if (reply.empty()) return info;
    info.PhaseType = reply.size() == kReplySize ? 2 : 1;
    // A reply longer than 609 bytes has PhaseType 1 but is still decoded.
    if (reply.size() < kReplySize) return info;
    info.HardwareType = word(reply, 0, 16);
    info.EmvKernelVer = word(reply, 208, 10);
    info.KeyVer = word(reply, 218, 10);
    info.PedVer = word(reply, 228, 10);
    // The list order, not the position in the reply, decides the index in FileVerInfos: the record
    // at 238 becomes entry 3. The furthest record ends at 494 + 64 = 558, inside the 609 bytes.
    static constexpr size_t kRecordOffsets[8] = {16, 80, 366, 238, 494, 430, 302, 144};
    for (size_t i = 0; i < 8; ++i) {
        const auto begin = reply.begin() + static_cast<std::ptrdiff_t>(kRecordOffsets[i]);
        info.FileVerInfos[i] =
            KLTmsFileVersionInfo::initWithInfo(Bytes(begin, begin + KLTmsFileVersionInfo::kRecordSize));
    }
    return info;
}

}  // namespace pos
