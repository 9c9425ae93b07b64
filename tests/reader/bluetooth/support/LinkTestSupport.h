#pragma once
// Test fixtures of the reader link: a callback that records what it hears in order, a search
// listener, and a link manager that counts the frames it writes by type, lets a test act at
// the moment a frame has just been written, and gives barriers that show nothing more is on
// its way to the callback.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/CommunicationCallBack.h"
#include "reader/bluetooth/DeviceSearchListener.h"

namespace platform {
class VirtualPeripheral;
}

namespace linktest {

std::string hex(const platform::Bytes& bytes);
// The event a RecordingCallback records for a link error.
std::string errorEvent(int64_t code, const std::string& message);

// Records "sendOK", "receive:<hex>", "progress:<hex>", "timeout", "error:<code>:<text>".
class RecordingCallback : public pos::CommunicationCallBack {
public:
    void onSendOK() override { add("sendOK"); }
    void onReceive(const platform::Bytes& data) override { add("receive:" + hex(data)); }
    void onTimeout() override { add("timeout"); }
    void onError(int64_t code, const std::string& message) override {
        add("error:" + std::to_string(code) + ":" + message);
    }
    void onProgress(const platform::Bytes& data) override { add("progress:" + hex(data)); }

    // Waits until at least count events arrived; returns the events. The time-out is real time
    // whatever the clock's scale: the link's work is real work.
    std::vector<std::string> waitFor(size_t count, platform::Duration timeout);
    std::vector<std::string> events();
    // Runs inside the next delivered event, on the link's callback thread.
    void setOnEvent(std::function<void(const std::string&)> hook);

private:
    void add(const std::string& event);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::function<void(const std::string&)> hook_;
};

class RecordingListener : public pos::DeviceSearchListener {
public:
    void discoverOneDevice(const pos::RDeviceInfo& device) override;
    void discoverComplete() override;
    std::vector<pos::RDeviceInfo> devices();
    bool completed();

private:
    std::mutex mutex_;
    std::vector<pos::RDeviceInfo> devices_;
    bool completed_ = false;
};

// A link manager that counts its frame writes by type letter.
class CountingManager : public pos::BluetoothManager {
public:
    static std::shared_ptr<CountingManager> make(std::shared_ptr<platform::VirtualRadio> radio);
    ~CountingManager() override;

    int writes(char type);
    // Called right after a frame of the send thread or the receiver has been written.
    void setAfterWrite(std::function<void(const platform::Bytes& frame)> hook);
    // Called right before a frame is written, with the count of that type written so far.
    void setBeforeWrite(std::function<void(const platform::Bytes& frame, int writtenBefore)> hook);
    // Clears the hook and stops the link, joining the send thread from the caller's thread.
    void stop();

    // Barriers for "nothing more came". True once the link's callback thread has delivered
    // everything the link had queued for it when this was called.
    bool flushCallbacks(platform::Duration timeout);
    // The peripheral notifies a marker on the link's notify channel, behind every notification
    // it has sent; true once the link has taken the marker in its turn, after all of those,
    // and its callback thread has delivered everything queued before it.
    bool settleNotificationsFrom(platform::VirtualPeripheral& peripheral, platform::Duration timeout);
    // Errors of the driver (a lost link, an adapter state) the link has finished handling.
    int driverErrorsHandled();
    bool exchangeTimerArmed();
    // Reconnections the send thread forced after losing a frame. A driver's disconnect notice
    // reconnects without force and is left out: how many of those a slow radio causes is the
    // radio's timing, not the link's rule of one forced reconnection per frame.
    uint64_t forcedReconnects() const { return forcedReconnects_.load(); }
    // Frames the send thread has finished with (acknowledged, given up or abandoned), every
    // outcome it reports for them already queued.
    uint64_t framesFinished() const { return framesFinished_.load(); }

    void recvData(const platform::Bytes& data, const std::string& channel) override;
    void onError(int64_t code, const std::string& message) override;

protected:
    explicit CountingManager(std::shared_ptr<platform::VirtualRadio> radio) : BluetoothManager(std::move(radio)) {}
    bool writeFrame(const platform::Bytes& frame) override;
    [[nodiscard]] bool reConnect(bool force) override;
    bool SendDataForTask(const pos::SendPack& pack) override;

private:
    uint64_t nextMarker();
    // Puts the marker on the link's callback queue, behind everything queued so far.
    void queueMarker(uint64_t marker);
    void markerPassed(uint64_t marker);
    bool awaitMarker(uint64_t marker, platform::Duration timeout);

    std::mutex mutex_;
    std::condition_variable markerSeen_;
    std::map<char, int> writes_;
    std::function<void(const platform::Bytes&)> afterWrite_;
    std::function<void(const platform::Bytes&, int)> beforeWrite_;
    uint64_t markers_ = 0;
    std::set<uint64_t> passedMarkers_;
    int driverErrors_ = 0;
    std::atomic<uint64_t> forcedReconnects_{0};
    std::atomic<uint64_t> framesFinished_{0};
};

// Drops the test's manager after stopping it: a write hook that locked the manager on the send
// thread must never hold the last reference, or the manager is destroyed on the very thread
// that is still running inside it.
void release(std::shared_ptr<CountingManager>& manager);

// Waits until the predicate holds, polling; the time-out is real time whatever the clock's scale.
bool waitUntil(const std::function<bool()>& predicate, platform::Duration timeout);

// Runs `work` on a thread of its own under a clock stretched a thousandfold, where a second it
// sleeps lasts over a quarter of an hour; true when it came back within a minute of real time.
// The minute is the test's patience, never a bound on work that comes back. Work still out is
// hurried to its end by a clock run a millionfold fast before its thread is joined.
bool comesBackUnderAStretchedClock(const std::function<void()>& work);

}  // namespace linktest
