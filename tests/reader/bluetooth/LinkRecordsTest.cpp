// Byte functions, UUID text, device records, the send-speed limiter and the manager entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ble/BleUUID.h"
#include "platform/ble/Peripheral.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BLEDeviceInfo.h"
#include "reader/bluetooth/BLEFlowControl.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/ByteFunctions.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/NSSafeMutableDictionary.h"
#include "reader/bluetooth/RDataForRecv.h"
#include "reader/bluetooth/RQueue.h"
#include "reader/bluetooth/RTool.h"
#include "support/LinkTestSupport.h"

using pos::BLEDeviceInfo;

// Both converters work in whole bytes only. Out of room or on a bad digit they keep the bytes
// already finished and return how much they wrote: characters for the text, bytes for the parse.
TEST(ByteFunctionsTest, HexConversionsStopAtTheirCapacity) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x10};
    char out[7] = {};
    // The capacity given is exactly the six digits, with no room for a terminator; the zeroed
    // seventh element of the array ends the string for the comparison.
    EXPECT_EQ(pos::BytesToHexString(bytes, 3, out, 6), 6);
    EXPECT_STREQ(out, "0AFF10");
    char small[5] = {};
    // A third byte would need six characters and only five are offered, so two pairs are written
    // and the fifth place stays unused rather than taking half a byte.
    EXPECT_EQ(pos::BytesToHexString(bytes, 3, small, 5), 4);
    EXPECT_STREQ(small, "0AFF");

    uint8_t parsed[2] = {};
    // Six digits hold three bytes but the target takes two, so 12 is dropped. Lower-case digits
    // are accepted as well.
    EXPECT_EQ(pos::HexStringToBytes("a93512", 6, parsed, 2), 2);
    EXPECT_EQ(parsed[0], 0xA9);
    EXPECT_EQ(parsed[1], 0x35);
    // A9 is decoded, then G ends the parse with one byte written. A single digit, as in the next
    // call, makes no byte at all.
    EXPECT_EQ(pos::HexStringToBytes("A9G5", 4, parsed, 2), 1);
    EXPECT_EQ(pos::HexStringToBytes("A", 1, parsed, 2), 0);
}

TEST(ByteFunctionsTest, InsertString) {
    char out[16] = {};
    EXPECT_EQ(pos::InsertString("ABCD", 4, 2, "-", 1, out, 16), 5);
    EXPECT_EQ(std::string(out, 5), "AB-CD");
    // Position 5 lies past the end of a four-character text, while position 4 would still be an
    // append.
    EXPECT_EQ(pos::InsertString("ABCD", 4, 5, "-", 1, out, 16), -1);
    // Here the position is valid and the size is what fails: 4 + 2 characters need six places and
    // only five are offered.
    EXPECT_EQ(pos::InsertString("ABCD", 4, 4, "--", 2, out, 5), -1);
}

TEST(BLEDeviceInfoTest, UUIDText) {
    auto shortUuid = platform::BleUUID::fromString("180A");
    ASSERT_TRUE(shortUuid);
    EXPECT_EQ(BLEDeviceInfo::CBUUIDToString(*shortUuid), "180A");
    const std::string text = "49535343-fe7d-4ae5-8fa9-9fafd205e455";
    auto longUuid = platform::BleUUID::fromString(text);
    ASSERT_TRUE(longUuid);
    // The text comes out in upper case whatever the case of the input, so strings from this
    // function can be compared directly.
    EXPECT_EQ(BLEDeviceInfo::CBUUIDToString(*longUuid), "49535343-FE7D-4AE5-8FA9-9FAFD205E455");
    EXPECT_EQ(BLEDeviceInfo::CBUUIDToString(*longUuid), longUuid->toString());
    EXPECT_FALSE(BLEDeviceInfo::CBUUIDToString(platform::BleUUID()));
    // One unreadable entry makes the whole list fail; it is not skipped, so a caller can't end up
    // with a shorter list unnoticed.
    EXPECT_FALSE(BLEDeviceInfo::transferUUIDFromString({"180A", "not-a-uuid", "2A26"}));
    EXPECT_EQ(BLEDeviceInfo::transferUUIDFromString({"180A", "2A26"})->size(), 2u);
}

TEST(BLEDeviceInfoTest, DiscoverySucceedsOnceEveryExpectedCharacteristicIsMarked) {
    BLEDeviceInfo info(nullptr);
    // No request has begun yet, and that does not count as success. An empty request, at the end
    // of this test, does.
    EXPECT_FALSE(info.discoverSuccess());
    info.beginDiscover({{"FFF0", {"FFF1", "FFF2"}}, {"180A", {"2A26"}}});
    EXPECT_FALSE(info.discoverSuccess());
    info.discoverService("FFF0");
    info.discoverService("180A");
    info.discoverService("1234");  // not expected: ignored
    EXPECT_EQ(info.getValidServicesCount(), 2u);
    info.discoverCharacteristic("FFF1", "FFF0");
    info.discoverCharacteristic("2A26", "180A");
    info.discoverCharacteristic("FFF2", "180A");  // wrong service
    // FFF1 and 2A26 are marked, but FFF2 was reported under 180A, so the mark FFF0 expects is
    // still open. A characteristic counts only together with its service.
    EXPECT_FALSE(info.discoverSuccess());
    info.discoverCharacteristic("FFF2", "FFF0");
    EXPECT_TRUE(info.discoverSuccess());
    BLEDeviceInfo empty(nullptr);
    // With nothing expected, nothing can be outstanding, so discovery succeeds at once.
    empty.beginDiscover(BLEDeviceInfo::ConnectRequest{});
    EXPECT_TRUE(empty.discoverSuccess());
}

TEST(BLEDeviceInfoTest, DiscoveryCountersTargetsAndDictionaries) {
    BLEDeviceInfo info(nullptr);
    info.beginDiscover({{"FFF0", {"FFF1", "FFF2"}}, {"180A", {"2A26"}}});
    // The targets come back in text order, not in the order of the request, which names FFF0
    // first.
    EXPECT_EQ(info.targetServiceUUIDStrings(), (std::vector<std::string>{"180A", "FFF0"}));
    EXPECT_EQ(info.targetChannelUUIDStrings(), (std::vector<std::string>{"2A26", "FFF1", "FFF2"}));
    // The calls without an argument only count, and return the new total. The calls that take a
    // UUID, further down, feed the separate counts read by getServiceCount and
    // getCharacteristicsCount.
    EXPECT_EQ(info.discoverOneService(), 1u);
    EXPECT_EQ(info.discoverOneService(), 2u);
    EXPECT_EQ(info.discoverOneCharacteristics(), 1u);
    EXPECT_EQ(info.countOfServiceDiscovering(), 2u);
    EXPECT_EQ(info.countOfCharacteristicsDiscovering(), 1u);
    info.discoverOneService("FFF0");
    // Reporting the same service again leaves the count at 1; the two different characteristics
    // below give 2.
    info.discoverOneService("FFF0");
    info.discoverOneCharacteristics("FFF1");
    info.discoverOneCharacteristics("FFF2");
    EXPECT_EQ(info.getServiceCount(), 1u);
    EXPECT_EQ(info.getCharacteristicsCount(), 2u);
    // A new discovery starts every count again; the targets stay until the next request.
    info.beginDiscover();
    EXPECT_EQ(info.countOfServiceDiscovering(), 0u);
    EXPECT_EQ(info.countOfCharacteristicsDiscovering(), 0u);
    EXPECT_EQ(info.getServiceCount(), 0u);
    EXPECT_EQ(info.getCharacteristicsCount(), 0u);
    EXPECT_EQ(info.targetServiceUUIDStrings().size(), 2u);
}

TEST(BLEDeviceInfoTest, CountersHoldUnderDriverThreads) {
    BLEDeviceInfo info(nullptr);
    std::vector<std::thread> threads;
    // Four threads of 500 rounds make 2000 steps on each counter. An unguarded increment could
    // lose some of them, and the totals would then fall short.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&info] {
            for (int i = 0; i < 500; ++i) {
                info.discoverOneService();
                info.discoverOneCharacteristics();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(info.countOfServiceDiscovering(), 2000u);
    EXPECT_EQ(info.countOfCharacteristicsDiscovering(), 2000u);
}

TEST(BLEDeviceInfoTest, RecordKnowsItsOwnPeripheralAndUpdateFlag) {
    const auto uuid = platform::BleUUID::fromString("49535343-FE7D-4AE5-8FA9-9FAFD205E455");
    const auto otherUuid = platform::BleUUID::fromString("49535343-1E4D-4BD9-BA61-23C647249616");
    ASSERT_TRUE(uuid && otherUuid);
    // Identity rests on the UUID alone: sameId has another name and is another object yet matches,
    // while other shares the name R8 and does not.
    const auto peripheral = std::make_shared<platform::Peripheral>(*uuid, "R8", std::weak_ptr<platform::CentralManager>());
    const auto sameId = std::make_shared<platform::Peripheral>(*uuid, "R8 again", std::weak_ptr<platform::CentralManager>());
    const auto other = std::make_shared<platform::Peripheral>(*otherUuid, "R8", std::weak_ptr<platform::CentralManager>());
    const auto noUuid =
        std::make_shared<platform::Peripheral>(platform::BleUUID(), "R8", std::weak_ptr<platform::CentralManager>());

    // The date is taken during construction, so it has to lie between this reading and one made
    // afterwards.
    const platform::TimePoint before = platform::Clock::now();
    BLEDeviceInfo info(peripheral);
    EXPECT_LE(before, info.discoverDate());
    EXPECT_LE(info.discoverDate(), platform::Clock::now());
    EXPECT_TRUE(info.isEqualDevice(peripheral));
    EXPECT_TRUE(info.isEqualDevice(sameId));
    EXPECT_FALSE(info.isEqualDevice(other));
    EXPECT_FALSE(info.isEqualDevice(noUuid));
    EXPECT_FALSE(info.isEqualDevice(nullptr));
    // Two peripherals without a UUID are not the same device.
    EXPECT_FALSE(BLEDeviceInfo(noUuid).isEqualDevice(noUuid));

    EXPECT_FALSE(info.isDeviceUpdate());
    info.modifyIsDeviceUpdate(true);
    EXPECT_TRUE(info.isDeviceUpdate());
}

TEST(ReceivedRecordTest, ReceivedDataTravelsTheDriverQueueWithItsChannel) {
    pos::RQueue<std::shared_ptr<pos::RDataForRecv>> queue(true);
    std::thread notifier([&queue] {
        auto received = std::make_shared<pos::RDataForRecv>(platform::Bytes{0x02, 0x90, 0x00}, 1);
        received->setChannelUUID("49535343-1E4D-4BD9-BA61-23C647249616");
        queue.EnterQueue(received);
    });
    // The queue is built to wait, so it does not matter whether this take or the notifier's
    // EnterQueue runs first.
    const auto taken = queue.OutQueue();
    notifier.join();
    // Two checks: that the take returned something at all, and that the pointer it returned is not
    // null.
    ASSERT_TRUE(taken && *taken);
    const auto& received = *taken;
    EXPECT_EQ(received->ChannelUUID(), "49535343-1E4D-4BD9-BA61-23C647249616");
    EXPECT_EQ(received->RecvData(), (platform::Bytes{0x02, 0x90, 0x00}));
    EXPECT_EQ(received->RType(), 1);

    // A record is refilled in place, bytes and type together.
    received->SetData({0x01}, 0);
    EXPECT_EQ(received->RecvData(), platform::Bytes{0x01});
    EXPECT_EQ(received->RType(), 0);
    const pos::RTool tool(platform::Bytes{0x7F}, 1);
    // Reading through the base type shows that the constructor's bytes and type reach the RData
    // part of the object.
    const pos::RData& asRecord = tool;
    EXPECT_EQ(asRecord.mData, platform::Bytes{0x7F});
    EXPECT_EQ(asRecord.mType, 1);
}

TEST(BLEFlowControlTest, NoLimitNeitherCountsNorSleeps) {
    pos::BLEFlowControl flow;
    // The clock is stretched so that even a short pause would last long enough to be noticed.
    EXPECT_TRUE(linktest::comesBackUnderAStretchedClock([&] {
        for (int i = 0; i < 100; ++i) flow.speedControl(4096);
    })) << "a flow with no limit slept";
}

TEST(BLEFlowControlTest, SleepsTheExcessOverTheLimit) {
    const double scale = platform::Clock::timeScale();
    platform::Clock::setTimeScale(1.0);  // real time: the pause is the time the flow has taken
    pos::BLEFlowControl flow;
    flow.mMaxSpeed = 4096;
    // Read before the first block is sent, so the time measured from here is never shorter than
    // the time the flow itself has seen.
    const auto firstStart = platform::Clock::now();
    EXPECT_TRUE(linktest::comesBackUnderAStretchedClock([&] { flow.speedControl(4096); }))
        << "the first block was paced before anything had been sent";
    platform::Clock::sleepFor(platform::seconds(1.5));
    // 8192 counted at 4096 per second after at least 1.5 s: at most the half-second excess is
    // owed, however late this thread ran; pausing for the whole count would be two seconds.
    const auto pause = platform::toSeconds(flow.pauseFor(4096));
    // Read after pauseFor, so a delay of this thread can only lengthen the measured time and the
    // lower bound below still holds.
    const auto asked = platform::Clock::now();
    EXPECT_LE(pause, 0.5 + 0.01);
    // The average never exceeds the limit: what has gone and the pause owed make two seconds.
    EXPECT_GE(platform::toSeconds(asked - firstStart) + pause, 2.0 - 0.01);
    // And the flow sleeps what it owes: 12288 counted are not done before 3 s from the start.
    flow.speedControl(4096);
    EXPECT_GE(platform::toSeconds(platform::Clock::now() - firstStart), 3.0 - 0.01);
    platform::Clock::setTimeScale(scale);
}

TEST(NSSafeMutableDictionaryTest, ValuesOutliveTheirRemoval) {
    pos::NSSafeMutableDictionary<std::string, std::shared_ptr<int>> table;
    table.setObject(std::make_shared<int>(5), "a");
    // The table hands out a shared pointer of its own, which keeps the integer alive after the
    // entry is removed.
    auto value = table.objectForKey("a");
    table.removeObjectForKey("a");
    ASSERT_TRUE(value && *value);
    EXPECT_EQ(**value, 5);
    EXPECT_EQ(table.count(), 0u);
    EXPECT_FALSE(table.objectForKey("a"));
}

namespace {

// Keeps its results without a lock. The tests read them as soon as searchDevices returns, so both
// callbacks must have come by then.
struct Listener : pos::DeviceSearchListener {
    std::vector<pos::RDeviceInfo> found;
    int completes = 0;
    void discoverOneDevice(const pos::RDeviceInfo& device) override { found.push_back(device); }
    void discoverComplete() override { ++completes; }
};

}  // namespace

TEST(CommunicationManagerBaseTest, ChannelsAndTheEntryWithoutLinks) {
    using Base = pos::CommunicationManagerBase;
    EXPECT_EQ(Base::sharedInstance(2), nullptr);
    EXPECT_EQ(Base::sharedInstance(-1), nullptr);
    EXPECT_EQ(Base::sharedInstance(1), Base::sharedInstance(1));
    EXPECT_EQ(Base::sharedInstance(1), std::static_pointer_cast<Base>(Base::getBluetoothManagerInstance()));
    EXPECT_EQ(Base::getLibVersion(), "1.9.3.0408");
    EXPECT_EQ(pos::BluetoothManager::getLibVersion(), "1.7.1.0310");

    auto listener = std::make_shared<Listener>();
    // With both search flags off no device is reported, but the listener still gets its one
    // completion.
    EXPECT_EQ(Base::searchDevices(listener, false, false, 1000), 0);
    EXPECT_EQ(listener->completes, 1);
    EXPECT_TRUE(listener->found.empty());

    Base::registerAudioJackChannel(nullptr, [] { return true; });
    auto audio = std::make_shared<Listener>();
    EXPECT_EQ(Base::searchDevices(audio, true, false, 1000), 0);
    ASSERT_EQ(audio->found.size(), 1u);
    EXPECT_EQ(audio->found[0], pos::RDeviceInfo("AUDIOJACK", "AUDIOJACK", 0));
    EXPECT_EQ(audio->completes, 1);
    // The channel is still registered, so there is a device to report and nobody to report it to;
    // the search must cope and return 0.
    EXPECT_EQ(Base::searchDevices(nullptr, true, false, 1000), 0);
    // The registration is static and would otherwise carry over into later tests.
    Base::registerAudioJackChannel(nullptr, nullptr);
}

TEST(CommunicationManagerBaseTest, DownloadsRunOneAfterTheOther) {
    using Base = pos::CommunicationManagerBase;
    std::mutex mutex;
    int running = 0;
    int maxRunning = 0;
    int finished = 0;
    std::vector<std::string> paths;
    Base::registerDownloadEngine([&](Base&, const Base::DownloadRequest& request) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Raising the count and noting the maximum happen under one lock, so two overlapping
            // downloads would be seen as 2.
            maxRunning = std::max(maxRunning, ++running);
            paths.push_back(request.filePath.value_or(""));
        }
        // Sleeps without holding the mutex; otherwise the test's own lock would keep the downloads
        // apart and hide an overlap.
        platform::Clock::sleepFor(platform::milliseconds(50));
        std::lock_guard<std::mutex> guard(mutex);
        --running;
        ++finished;
    });
    const pos::RDeviceInfo reader("R8 reader", "00000000-0000-0000-0000-000000000001", 1);
    Base::download(reader, "first.pkg", nullptr);
    Base::download(reader, "second.pkg", nullptr);
    const auto deadline = platform::Clock::deadlineAfter(platform::seconds(60));  // ends as soon as the work is done
    while (platform::Clock::now() < deadline) {
        {
            // The guard ends with this inner block, before the sleep, so the engine can take the
            // mutex to record its progress.
            std::lock_guard<std::mutex> guard(mutex);
            if (finished == 2) break;
        }
        platform::Clock::sleepFor(platform::milliseconds(10));
    }
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(maxRunning, 1);
    // The engine refers to local variables of this test, so it must not stay registered after they
    // are gone.
    Base::registerDownloadEngine(nullptr);
}

// A download whose engine raises still leaves the download lock: the next download runs.
TEST(CommunicationManagerBaseTest, ADownloadThatRaisesReleasesTheLock) {
    using Base = pos::CommunicationManagerBase;
    std::atomic<int> started{0};
    std::atomic<bool> secondRan{false};
    Base::registerDownloadEngine([&](Base&, const Base::DownloadRequest& request) {
        // Counted before the throw, so the wait below knows that the broken download has reached
        // the engine, though perhaps not yet that it has ended.
        ++started;
        if (request.filePath == std::optional<std::string>("broken.pkg")) throw std::runtime_error("bad package");
        secondRan = true;
    });
    const pos::RDeviceInfo reader("R8 reader", "00000000-0000-0000-0000-000000000001", 1);
    Base::download(reader, "broken.pkg", nullptr);
    // One deadline serves both waits, so together they take at most about a minute.
    const auto deadline = platform::Clock::deadlineAfter(platform::seconds(60));  // ends as soon as the work is done
    while (started.load() < 1 && platform::Clock::now() < deadline) platform::Clock::sleepFor(platform::milliseconds(10));
    Base::download(reader, "good.pkg", nullptr);
    while (!secondRan.load() && platform::Clock::now() < deadline) platform::Clock::sleepFor(platform::milliseconds(10));
    EXPECT_TRUE(secondRan.load());
    // Two downloads, two engine calls: the one that raised was not tried again.
    EXPECT_EQ(started.load(), 2);
    Base::registerDownloadEngine(nullptr);
}
