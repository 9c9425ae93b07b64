// Feeds arbitrary notification bytes to the multi-protocol link manager in each of its framings
// (standard, compact, standard without acknowledgements), cut into pieces as notifications
// would be. Every answer the manager delivers must be a run of bytes of the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ble/VirtualRadio.h"
#include "reader/bluetooth/BluetoothManagerMultiProtocol.h"

namespace {

using platform::Bytes;

class ProbeManager : public pos::BluetoothManagerMultiProtocol {
public:
    static std::shared_ptr<ProbeManager> make() {
        std::shared_ptr<ProbeManager> manager(new ProbeManager());
        manager->startSendThread();
        return manager;
    }
    void useProtocol(int32_t protocol) { setCommProtocol(protocol); }
    std::vector<Bytes> delivered;

protected:
    void callbackOnReceive(const Bytes& data) override { delivered.push_back(data); }
    void callbackOnError(int64_t, const std::string&) override {}

private:
    ProbeManager() : BluetoothManagerMultiProtocol(platform::VirtualRadio::create()) {}
};

// One manager for every input: its threads start once; closing it between inputs drops the
// partial frames of both assemblers.
ProbeManager& manager() {
    static auto* instance = new std::shared_ptr<ProbeManager>(ProbeManager::make());
    return **instance;
}

void feed(int32_t protocol, const uint8_t* data, size_t size) {
    ProbeManager& manager = ::manager();
    manager.closeBluetoothResource(false);
    manager.delivered.clear();
    manager.useProtocol(protocol);
    const size_t piece = size > 0 ? (data[0] % 64) + 1 : 1;
    for (size_t offset = 0; offset < size; offset += piece) {
        const size_t end = offset + piece < size ? offset + piece : size;
        manager.recvData(Bytes(data + offset, data + end), pos::BluetoothManager::kNotifyChannel);
    }
    for (const Bytes& answer : manager.delivered) {
        if (answer.size() > size) __builtin_trap();
        if (!answer.empty() && std::search(data, data + size, answer.begin(), answer.end()) == data + size)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Manager = pos::BluetoothManagerMultiProtocol;
    for (int32_t protocol : {Manager::kStandard, Manager::kCompact, Manager::kStandardWithoutAck})
        feed(protocol, data, size);
    return 0;
}
