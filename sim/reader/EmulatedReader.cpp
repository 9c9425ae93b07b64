/*
 * Joins a credit module and a framing link to one virtual Bluetooth peripheral. Writes to the
 * module command characteristic go to the module; pieces on the send channel are first counted by
 * the module and then passed to the link. Both parts reach back to the radio through callbacks set
 * in wire, which must run before the reader is used, since module_ and link_ do not exist until
 * then.
 */
#include "sim/reader/EmulatedReader.h"

#include "sim/reader/EchoHandler.h"
#include "sim/reader/ReaderGatt.h"

namespace sim {

using platform::AttError;
using platform::BleUUID;
using platform::Bytes;
using platform::Duration;

std::shared_ptr<EmulatedReader> EmulatedReader::create() {
    return create(Config{});
}

std::shared_ptr<EmulatedReader> EmulatedReader::create(Config config) {
    // wire needs shared_from_this, which works only once a shared_ptr owns the object, so it
    // cannot run in the constructor.
    std::shared_ptr<EmulatedReader> reader(new EmulatedReader(config));
    reader->wire(config);
    return reader;
}

EmulatedReader::EmulatedReader(const Config& config) : VirtualPeripheral(peripheralConfig(config)) {}

platform::VirtualPeripheral::Config EmulatedReader::peripheralConfig(const Config& config) {
    platform::VirtualPeripheral::Config peripheral;
    peripheral.identifier = config.identifier;
    peripheral.name = config.name;
    peripheral.localName = config.name;
    peripheral.advertisedServices = {ReaderGatt::dataService()};
    peripheral.rssi = config.rssi;
    peripheral.maxMtu = config.maxMtu;
    peripheral.services = ReaderGatt::services(config.firmwareRevision);
    return peripheral;
}

// The module and the link act through this peripheral; their timers run on the radio's
// thread and stop with it.
void EmulatedReader::wire(const Config& config) {
    // The callbacks hold weak pointers because this reader owns the parts that store them; strong
    // ones would form a cycle and keep it alive.
    std::weak_ptr<EmulatedReader> weak = std::static_pointer_cast<EmulatedReader>(shared_from_this());
    auto after = [weak](Duration delay, std::function<void()> work) {
        if (auto self = weak.lock()) self->after(delay, std::move(work));
    };
    auto pieceSize = [weak]() -> size_t {
        auto self = weak.lock();
        uint16_t mtu = self ? self->mtu() : 0;
        // Three bytes of the MTU go to the ATT header, so 185 leaves 182. With no usable MTU, 20
        // is used, which fits the Bluetooth LE minimum of 23.
        return mtu > 3 ? mtu - 3u : 20u;
    };

    CreditModule::Transport module;
    module.sendEvent = [weak](const Bytes& event) {
        auto self = weak.lock();
        return self && self->notify(ReaderGatt::moduleCommand(), event);
    };
    module.mtu = [weak]() -> uint16_t {
        auto self = weak.lock();
        return self ? self->mtu() : 0;
    };
    module.after = after;
    module_ = std::make_unique<CreditModule>(module, config.module);

    ReaderLink::Transport link;
    link.sendPiece = [weak](const Bytes& piece) {
        if (auto self = weak.lock()) self->notify(ReaderGatt::receiveChannel(), piece);
    };
    link.pieceSize = pieceSize;
    link.after = after;
    link_ = std::make_shared<ReaderLink>(link, config.link);
    // Bodies are echoed until setHandler puts another handler in place.
    link_->setHandler(std::make_shared<EchoHandler>());
}

void EmulatedReader::setHandler(std::shared_ptr<DataFrameHandler> handler) {
    link_->setHandler(std::move(handler));
}

void EmulatedReader::addLinkFault(LinkFault fault, Duration pause) {
    link_->addFault(fault, pause);
}

void EmulatedReader::setModuleScript(CreditModule::Script script) {
    module_->setScript(script);
}

void EmulatedReader::onDisconnect() {
    module_->reset();
    link_->reset();
}

AttError EmulatedReader::onWrite(const BleUUID& characteristic, const Bytes& value, platform::WriteType type) {
    if (characteristic == ReaderGatt::moduleCommand()) return module_->commandWritten(value);
    if (characteristic != ReaderGatt::sendChannel()) return AttError::WriteNotPermitted;
    if (type == platform::WriteType::WithResponse) {
        ++piecesWithResponse_;
    } else {
        ++piecesWithoutResponse_;
    }
    // The module only keeps count: a piece written without credit is recorded as an overrun, yet
    // the link still receives it and the write succeeds.
    module_->dataPieceWritten(type);
    link_->receivePiece(value);
    return AttError::Success;
}

}  // namespace sim
