/*
 * Matches each frame body against the download commands and passes on whatever fits none of them.
 * A ready command picks the current part type, its confirmation prepares that part in the store,
 * the sectors that follow are written to the same type, and install hands on the parts that
 * arrived complete. The mutex guards the next handler, the reader, the fault queue, the current
 * type and the TMS flag. It is not recursive, so it is released before takeFault or
 * refuseNextFrame, which lock it themselves, and before calls into other objects.
 */
#include "sim/reader/ReaderDownloadHandler.h"

#include <algorithm>

#include "sim/reader/EmulatedReader.h"

namespace sim {

namespace {

// High byte first, so 12 34 reads as 0x1234. There is no bounds check; callers test the body
// length beforehand.
uint16_t be16(const platform::Bytes& body, size_t offset) {
    return static_cast<uint16_t>((body[offset] << 8) | body[offset + 1]);
}

uint32_t be32(const platform::Bytes& body, size_t offset) {
    return (uint32_t{be16(body, offset)} << 16) | be16(body, offset + 2);
}

bool is(const platform::Bytes& body, std::initializer_list<uint8_t> bytes) {
    return body.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), body.begin());
}

// Sector marker after the sector number: 01 00 on the standard path, 80 00 on the TMS path.
// A command frame (class byte FF) is never a sector: no part has 0xFF00 sectors.
bool isSector(const platform::Bytes& body) {
    // More than 4 bytes means at least one data byte after the number and marker, and makes the
    // reads of body[2] and body[3] valid.
    return body.size() > 4 && body[0] != 0xFF &&
           ((body[2] == 0x01 && body[3] == 0x00) || (body[2] == 0x80 && body[3] == 0x00));
}

}  // namespace

ReaderDownloadHandler::ReaderDownloadHandler(std::shared_ptr<DataFrameHandler> next) : next_(std::move(next)) {}

void ReaderDownloadHandler::attach(const std::shared_ptr<EmulatedReader>& reader) {
    std::lock_guard lock(mutex_);
    // Held weakly, so this handler does not keep the reader alive.
    reader_ = reader;
}

void ReaderDownloadHandler::setNext(std::shared_ptr<DataFrameHandler> next) {
    std::lock_guard lock(mutex_);
    next_ = std::move(next);
}

void ReaderDownloadHandler::addFault(DownloadFault fault, int count) {
    // This fault goes straight to the link and is not queued. It must branch off before the lock
    // below, because refuseNextFrame takes the same mutex.
    if (fault == DownloadFault::RefuseNextFrame) {
        refuseNextFrame();
        return;
    }
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, count});
}

// Uses up the oldest queued entry of this kind, so one entry affects one command and two entries
// affect two. The count plays no part here.
bool ReaderDownloadHandler::takeFault(DownloadFault fault) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Scripted& s) { return s.fault == fault; });
    if (it == faults_.end()) return false;
    faults_.erase(it);
    return true;
}

void ReaderDownloadHandler::handleData(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) {
    if (handleDownload(body, answer)) return;
    std::shared_ptr<DataFrameHandler> next;
    {
        std::lock_guard lock(mutex_);
        // The copied pointer keeps the handler alive during the call, even if setNext replaces it
        // meanwhile.
        next = next_;
    }
    if (next) next->handleData(body, answer);
}

void ReaderDownloadHandler::handleCancel() {
    std::shared_ptr<DataFrameHandler> next;
    {
        std::lock_guard lock(mutex_);
        next = next_;
    }
    if (next) next->handleCancel();
}

void ReaderDownloadHandler::handleDisconnect() {
    std::shared_ptr<DataFrameHandler> next;
    {
        std::lock_guard lock(mutex_);
        next = next_;
        // A new connection starts on the standard path, where install gets no answer. The store is
        // left alone, so a part in progress can still be resumed.
        tms_ = false;
    }
    if (next) next->handleDisconnect();
}

void ReaderDownloadHandler::handlePartInstalled(int type, const Bytes& part) {
    std::shared_ptr<DataFrameHandler> next;
    {
        std::lock_guard lock(mutex_);
        next = next_;
    }
    if (next) next->handlePartInstalled(type, part);
}

bool ReaderDownloadHandler::handleDownload(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) {
    if (body.empty()) return false;
    // Length tells the two 70 commands apart: 3 bytes are this announce, 7 bytes the TMS ready
    // further down. The announce also leaves the TMS path.
    if (body[0] == 0x70 && body.size() == 3) {  // announce with the package CRC
        std::lock_guard lock(mutex_);
        tms_ = false;
        announcedCrc_ = be16(body, 1);
        return true;
    }
    if (body[0] == 0x50 && body.size() == 2) {
        ready(body[1], answer);
        return true;
    }
    if (body[0] == 0x06 && body.size() == 7) {
        readyConfirm(body, answer);
        return true;
    }
    if (is(body, {0x60, 0x55, 0x55, 0x55, 0x55})) {
        install(answer);
        return true;
    }
    if (is(body, {0x80})) {
        {
            std::lock_guard lock(mutex_);
            tms_ = true;
        }
        answer->sendAnswer(takeFault(DownloadFault::BadProtocolAnswer) ? Bytes{0x80, 0x00} : Bytes{0x80, 0x01});
        return true;
    }
    if (is(body, {0x30, 0x43})) {
        ++brandNews_;
        answer->sendAnswer(takeFault(DownloadFault::BadBrandNewAnswer) ? Bytes{0x30, 0x00} : Bytes{0x30, 0x05});
        return true;
    }
    if (body[0] == 0x70 && body.size() == 7) {
        tmsReady(body, answer);
        return true;
    }
    if (is(body, {0x06, 0x42})) {
        answer->sendAnswer(takeFault(DownloadFault::BadReadyConfirm) ? Bytes{0x06, 0x00} : Bytes{0x06, 0x42});
        return true;
    }
    if (is(body, {0xFF, 0xFF, 0xFF, 0xFF, 0x53})) {
        // Counted before the fault is looked up, so a cancel that gets no answer still shows in
        // cancelCount.
        ++cancels_;
        if (!takeFault(DownloadFault::SilentCancel)) answer->sendAnswer(Bytes{0x53});
        return true;
    }
    if (isSector(body)) {
        sector(body);
        return true;
    }
    return false;
}

void ReaderDownloadHandler::ready(uint8_t type, const std::shared_ptr<AnswerChannel>& answer) {
    {
        std::lock_guard lock(mutex_);
        // Set before the silent fault can return, so a confirmation or sector sent without waiting
        // for the answer still reaches this type.
        currentType_ = type;
    }
    if (takeFault(DownloadFault::SilentReady)) return;
    const ReaderDownloadStore::Status status = store_.status(type);
    // Both numbers go high byte first: CRC 0x1234 with resume sector 3 is answered 50 12 34 00 03.
    Bytes reply{0x50, static_cast<uint8_t>(status.crc >> 8), static_cast<uint8_t>(status.crc),
                static_cast<uint8_t>(status.sector >> 8), static_cast<uint8_t>(status.sector)};
    if (takeFault(DownloadFault::ShortReadyAnswer)) reply.resize(4);
    answer->sendAnswer(reply);
}

void ReaderDownloadHandler::readyConfirm(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) {
    int type;
    {
        std::lock_guard lock(mutex_);
        type = currentType_;
    }
    // The body 06 12 34 00 00 20 00 names CRC 0x1234 and a length of 8192 bytes. The part is
    // prepared even when the fault below spoils the answer.
    store_.prepare(type, be16(body, 1), be32(body, 3));
    answer->sendAnswer(takeFault(DownloadFault::BadReadyConfirm) ? Bytes{0x15} : Bytes{0x06});
}

void ReaderDownloadHandler::tmsReady(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) {
    {
        std::lock_guard lock(mutex_);
        currentType_ = ReaderDownloadStore::kWholePackage;
    }
    if (takeFault(DownloadFault::SilentReady)) return;
    // Must be read before prepare, which for a different package replaces the CRC and resets the
    // sector count. The answer therefore tells what the reader held before this command.
    const ReaderDownloadStore::Status status = store_.status(ReaderDownloadStore::kWholePackage);
    store_.prepare(ReaderDownloadStore::kWholePackage, be16(body, 1), be32(body, 3));
    Bytes reply{0x70, static_cast<uint8_t>(status.crc >> 8), static_cast<uint8_t>(status.crc),
                static_cast<uint8_t>(status.sector >> 8), static_cast<uint8_t>(status.sector)};
    if (takeFault(DownloadFault::ShortReadyAnswer)) reply.resize(4);
    answer->sendAnswer(reply);
}

void ReaderDownloadHandler::sector(const Bytes& body) {
    int type;
    bool refuse = false;
    {
        std::lock_guard lock(mutex_);
        type = currentType_;
        // Just the oldest RefuseAfterBlocks entry counts down; later ones wait until it is gone. A
        // count of 2 fires on the second sector, a count of 0 or 1 on the next one. Sectors the
        // store turns down count too.
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->fault != DownloadFault::RefuseAfterBlocks) continue;
            if (--it->count <= 0) {
                faults_.erase(it);
                refuse = true;
            }
            break;
        }
    }
    // The 4 bytes of number and marker are cut off before storing. The phone gets no answer body
    // for a sector, so a failed write shows only in refusedSectors. This sector is written even
    // when it triggers the refusal, which is meant for the frame after it.
    if (!store_.write(type, be16(body, 0), Bytes(body.begin() + 4, body.end()))) ++refusedSectors_;
    if (refuse) refuseNextFrame();
}

void ReaderDownloadHandler::install(const std::shared_ptr<AnswerChannel>& answer) {
    bool tms;
    {
        std::lock_guard lock(mutex_);
        tms = tms_;
    }
    // Parts are handed on before the answer goes out, so the next handler already has them when
    // the phone hears back. A whole package is not handed on itself, only the parts found inside
    // it.
    for (const auto& part : store_.install()) {
        if (part.type != ReaderDownloadStore::kWholePackage) {
            handlePartInstalled(part.type, part.data);
            continue;
        }
        for (const auto& inside : ReaderDownloadStore::packageParts(part.data)) handlePartInstalled(inside.type, inside.data);
    }
    // Install is acknowledged only on the TMS path, which the 80 query switches on.
    if (tms) answer->sendAnswer(takeFault(DownloadFault::BadInstallAnswer) ? Bytes{0x60, 0x00} : Bytes{0x60, 0x05});
}

void ReaderDownloadHandler::refuseNextFrame() {
    std::shared_ptr<EmulatedReader> reader;
    {
        std::lock_guard lock(mutex_);
        // Locking the weak pointer keeps the reader alive through the calls below; with none
        // attached, or one already gone, nothing happens.
        reader = reader_.lock();
    }
    // The phone sends a frame and resends it twice on a negative acknowledgement.
    if (reader)
        for (int i = 0; i < 3; ++i) reader->addLinkFault(LinkFault::NegativeAck);
}

}  // namespace sim
