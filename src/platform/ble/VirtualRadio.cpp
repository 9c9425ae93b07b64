/*
 * Simulates Bluetooth LE links inside one process, on one thread that runs work in time order.
 * Calls from centrals and peripherals become PDUs in a connection's up or down queue. Connection
 * events take them off at a set pace, requests go to the peripheral's hooks, and the answers are
 * queued for the way back. What a central hears is posted to its own queue. One mutex guards the
 * centrals, peripherals, links and pending connects; it is released before a peripheral hook runs,
 * because hooks call back into the radio.
 */
#include "platform/ble/VirtualRadio.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/ble/CentralManager.h"
#include "platform/ble/CentralManagerDelegate.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/PeripheralDelegate.h"
#include "platform/ble/Service.h"
#include "platform/ble/VirtualPeripheral.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/Thread.h"

namespace platform {

namespace {

// Each request going up has its answer coming down: Write gets WriteResponse, Read gets
// ReadResponse, Subscribe gets SubscribeResponse, and the two discoveries get their Found kinds.
// WriteCommand and Terminate have no answering PDU.
enum class PduKind {
    // Central to peripheral.
    Write,
    WriteCommand,
    Read,
    Subscribe,
    DiscoverServices,
    DiscoverCharacteristics,
    Terminate,
    // Peripheral to central.
    WriteResponse,
    ReadResponse,
    SubscribeResponse,
    ServicesFound,
    CharacteristicsFound,
    Notification,
    PeripheralTerminate,
};

// One protocol data unit waiting for air time on a connection.
struct Pdu {
    // One struct serves every kind; a kind fills in the fields it needs and leaves the others at
    // their defaults.
    PduKind kind = PduKind::Write;
    BleUUID characteristic;
    Bytes value;
    bool enabled = false;
    AttError status = AttError::Success;
    // For the two discovery requests; empty asks for everything.
    std::vector<BleUUID> filter;
    // For the discovery answers; in ServicesFound the specs carry no characteristics.
    std::vector<GattServiceSpec> found;
    std::shared_ptr<Service> service;                 // the central's object
    std::shared_ptr<Characteristic> centralCharacteristic;
    // Air packets still to be sent. Only a write with response can raise this above 1.
    size_t packetsLeft = 1;
    // Decided when notify() queues the PDU. A dropped one still uses air time and is thrown away
    // after it.
    bool drop = false;
    Duration delay = Duration::zero();
    // The delay counts from the first event that finds the PDU at the head of its queue, not from
    // when it was queued.
    bool delayStarted = false;
    TimePoint notBefore{};
};

// A link from establish() to endConnection(). Timers can hold a shared pointer to it beyond that,
// so work that gets one back from a timer must ask alive() before acting on it.
struct Connection {
    uint64_t centralId = 0;
    std::shared_ptr<Peripheral> peripheral;           // the central's object
    std::shared_ptr<VirtualPeripheral> remote;
    uint16_t mtu = 23;
    std::deque<Pdu> up;
    std::deque<Pdu> down;
    // WriteCommand PDUs still waiting in up: writeValue() counts them in and commandSent() counts
    // them out.
    int queuedCommands = 0;
    // Set when the command buffer fills and cleared when the next command leaves, so the central
    // is told of new room once per filling.
    bool blocked = false;
    // Keeps the link to one outstanding connectionEvent() timer, however many PDUs are pushed.
    bool eventScheduled = false;
    // The moment of connecting. It stays put, so that events after an idle spell can be placed a
    // whole number of intervals from it.
    TimePoint anchor{};
    TimePoint lastEvent{};
    // This set decides whether notify() sends; the peripheral has its own copy for isSubscribed().
    std::set<BleUUID> subscribed;
};

// What the radio knows of a central. The pointer is weak, so being registered does not keep a
// central alive.
struct CentralEntry {
    std::weak_ptr<CentralManager> central;
    std::shared_ptr<DispatchQueue> queue;
    bool scanning = false;
    // Raised at every scan start, scan stop and loss of the adapter. A scan round carries the
    // number it was started under and ends itself when the two differ.
    uint64_t scanGeneration = 0;
    std::vector<BleUUID> filter;
    bool allowDuplicates = false;
    // Identifiers already reported in the current scan, used when duplicates are not wanted.
    std::set<BleUUID> reported;
};

// A connect request that has not been settled. It has no time limit: it stays until it succeeds,
// is refused or cancelled, its central goes away, or the adapter leaves PoweredOn.
struct PendingConnect {
    uint64_t centralId = 0;
    std::shared_ptr<Peripheral> peripheral;
    // True while an establish() timer is on its way for this request.
    bool attemptScheduled = false;
};

struct NotificationFault {
    int count = 0;
    std::optional<BleUUID> characteristic;
    Duration delay = Duration::zero();

    // Takes one count when the characteristic matches.
    bool take(const BleUUID& uuid) {
        // An unset characteristic matches any UUID. With count 2, the first two matching
        // notifications get true and the third gets false; one that does not match leaves the
        // count alone.
        if (count <= 0 || (characteristic && *characteristic != uuid)) return false;
        --count;
        return true;
    }
};

bool matchesFilter(const std::vector<BleUUID>& filter, const BleUUID& uuid) {
    return filter.empty() || std::find(filter.begin(), filter.end(), uuid) != filter.end();
}

size_t packetsFor(size_t length, uint16_t mtu) {
    // Opcode and handle take 3 bytes of the MTU in an ATT write. The fallback of 1 keeps the
    // division below valid for tiny MTUs.
    size_t payload = mtu > 3 ? mtu - 3u : 1u;
    // Rounds up: at MTU 23 the payload is 20, so 45 bytes need (45 + 19) / 20 = 3 packets. An
    // empty value still takes one.
    return std::max<size_t>(1, (length + payload - 1) / payload);
}

}  // namespace

// The radio's data and the code of its thread, apart from VirtualRadio so that the thread can
// share ownership of it. Work in the timers may therefore use a plain State pointer: it runs only
// inside runLoop(), whose thread keeps the State alive.
struct VirtualRadio::State {
    using CentralCall = std::function<void(const std::shared_ptr<CentralManager>&)>;

    // Timer queue of the radio's thread (its own lock: taken last, never held while work runs).
    Condition timerCondition;
    // Entries with equal times keep the order in which they were added, so work scheduled first
    // also runs first.
    std::multimap<TimePoint, std::function<void()>> timers;
    bool stopping = false;
    std::unique_ptr<Thread> thread;

    // Everything below is guarded by `mutex`.
    std::mutex mutex;
    std::weak_ptr<VirtualRadio> owner;
    Settings settings;
    Stats stats;
    CentralManagerState adapter = CentralManagerState::PoweredOn;
    std::map<uint64_t, CentralEntry> centrals;
    std::vector<std::shared_ptr<VirtualPeripheral>> peripherals;
    std::map<BleUUID, std::shared_ptr<Connection>> connections;  // by peripheral identifier
    std::vector<PendingConnect> pending;
    int refuseCount = 0;
    NotificationFault dropFault;
    NotificationFault delayFault;

    // ----- radio thread -----

    void schedule(TimePoint at, std::function<void()> work) {
        std::lock_guard lock(timerCondition);
        timers.emplace(at, std::move(work));
        // Wakes the loop even if it is waiting for a later time, since the new entry may be due
        // before that one.
        timerCondition.broadcast();
    }

    void scheduleAfter(Duration delay, std::function<void()> work) {
        schedule(Clock::now() + delay, std::move(work));
    }

    // Runs due work one piece at a time until stopping is set; timers still waiting then are not
    // run. After every wait it starts over from the earliest entry, because a newer timer or the
    // stop flag may have changed what comes next.
    void runLoop() {
        Thread::beginCurrent("VirtualRadio");
        std::unique_lock lock(timerCondition);
        while (!stopping) {
            if (timers.empty()) {
                timerCondition.wait();
                continue;
            }
            TimePoint due = timers.begin()->first;
            if (Clock::now() < due) {
                timerCondition.waitUntil(due);
                continue;
            }
            std::function<void()> work = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            // Work takes `mutex` and adds timers of its own, so the timer lock must be free while
            // it runs.
            lock.unlock();
            // Counted as running work for the program's end, and never started once its gate
            // has closed; what the work holds is released before the lock is taken again.
            ProcessExit::runWork(work, false);
            lock.lock();
        }
    }

    // ----- helpers, called with `mutex` held -----

    std::shared_ptr<VirtualPeripheral> hosted(const BleUUID& identifier) const {
        for (const auto& remote : peripherals) {
            if (remote->identifier() == identifier) return remote;
        }
        return nullptr;
    }

    // Compares the object and not just the identifier: after a reconnect the same identifier leads
    // to a new Connection, and late work for the old one must not touch it.
    bool alive(const std::shared_ptr<Connection>& connection) const {
        auto it = connections.find(connection->remote->identifier());
        return it != connections.end() && it->second == connection;
    }

    // Posts a call to the central's queue after the radio's latency.
    void deliver(uint64_t centralId, CentralCall call) {
        auto it = centrals.find(centralId);
        // A central that has been forgotten hears nothing more.
        if (it == centrals.end()) return;
        std::weak_ptr<CentralManager> weak = it->second.central;
        std::shared_ptr<DispatchQueue> queue = it->second.queue;
        auto post = [weak, queue, call = std::move(call)] {
            // The call gets the central only if it still exists when its queue reaches the block;
            // until then nothing here keeps it alive.
            queue->async([weak, call] {
                if (auto central = weak.lock()) call(central);
            });
        };
        if (settings.latency <= Duration::zero()) {
            post();
        } else {
            scheduleAfter(settings.latency, std::move(post));
        }
    }

    // Runs the request later as its own piece of work, because the caller holds `mutex` and
    // handleUplink() has to take it.
    void deliverToPeripheral(const std::shared_ptr<Connection>& connection, Pdu pdu) {
        scheduleAfter(std::max(settings.latency, Duration::zero()),
                      [this, connection, pdu = std::move(pdu)]() mutable { handleUplink(connection, std::move(pdu)); });
    }

    // Sets the timer for the next connection event, if there is something to send and no timer is
    // out yet. An idle link therefore has no events at all.
    void scheduleEvent(const std::shared_ptr<Connection>& connection) {
        if (connection->eventScheduled || (connection->up.empty() && connection->down.empty())) return;
        TimePoint now = Clock::now();
        Duration interval = settings.connectionInterval;
        TimePoint next = now;
        if (interval > Duration::zero()) {
            // A busy link has its events one interval apart.
            next = connection->lastEvent + interval;
            if (next < now) {
                auto elapsed = (now - connection->anchor).count();
                // After an idle spell the time is rounded up to the next whole interval from the
                // anchor. With the anchor at 0, an interval of 30, the last event at 60 and now at
                // 100, 90 has passed; (100 + 29) / 30 = 4 gives 120.
                auto intervals = (elapsed + interval.count() - 1) / interval.count();
                next = connection->anchor + interval * intervals;
            }
        }
        connection->eventScheduled = true;
        schedule(next, [this, connection] { connectionEvent(connection); });
    }

    void pushUp(const std::shared_ptr<Connection>& connection, Pdu pdu) {
        connection->up.push_back(std::move(pdu));
        scheduleEvent(connection);
    }

    void pushDown(const std::shared_ptr<Connection>& connection, Pdu pdu) {
        connection->down.push_back(std::move(pdu));
        scheduleEvent(connection);
    }

    // The connection of this central to this peripheral, usable for GATT operations.
    std::shared_ptr<Connection> usable(uint64_t centralId, const BleUUID& identifier) const {
        auto it = connections.find(identifier);
        if (it == connections.end() || it->second->centralId != centralId) return nullptr;
        // Once cancelConnection() has set Disconnecting, further requests are refused here
        // although the link is still in the map.
        if (it->second->peripheral->state() != PeripheralState::Connected) return nullptr;
        return it->second;
    }

    // The one place where a link is taken down. The connection comes by value because callers pass
    // the map's own pointer, which the erase below destroys. Ending a link twice does nothing the
    // second time. An absent error means that the end was not a failure; with tellCentral false no
    // disconnect call is made.
    void endConnection(std::shared_ptr<Connection> connection, std::optional<Error> error, bool tellCentral) {
        if (!alive(connection)) return;
        connections.erase(connection->remote->identifier());
        auto peripheral = connection->peripheral;
        peripheral->setState(PeripheralState::Disconnected);
        // A full command buffer dies with the link, so the peripheral object must not stay marked
        // as blocked.
        peripheral->setCanSendWithoutResponse(true);
        auto remote = connection->remote;
        remote->setConnection(0);
        // Runs as a separate timer because `mutex` is held here and the hook may call the radio.
        // By then isConnected() already answers false for this link.
        scheduleAfter(Duration::zero(), [remote] { remote->onDisconnect(); });
        if (tellCentral) {
            deliver(connection->centralId, [peripheral, error](const std::shared_ptr<CentralManager>& central) {
                if (auto delegate = central->delegate()) {
                    delegate->centralManagerDidDisconnectPeripheral(central, peripheral, error);
                }
            });
        }
        // The peripheral is free again, so a central that was waiting for it can have its turn.
        retryPending();
    }

    // Starts an attempt for each waiting request whose peripheral is present, connectable and
    // free. It must be called whenever one of these may have become true, since nothing polls the
    // list. Requests that cannot start yet stay in it untouched.
    void retryPending() {
        for (auto& attempt : pending) {
            if (attempt.attemptScheduled) continue;
            const BleUUID& identifier = attempt.peripheral->identifier();
            auto remote = hosted(identifier);
            if (!remote || !remote->config().connectable || connections.count(identifier)) continue;
            // One attempt at a time for each peripheral: if two centrals want the same one, the
            // earlier request goes first and the other waits for a later retry.
            bool taken = std::any_of(pending.begin(), pending.end(), [&](const PendingConnect& other) {
                return other.attemptScheduled && other.peripheral->identifier() == identifier;
            });
            if (taken) continue;
            attempt.attemptScheduled = true;
            uint64_t centralId = attempt.centralId;
            // The timer needs its own copy of the identifier, as the request may be erased before
            // it fires.
            BleUUID id = identifier;
            scheduleAfter(settings.connectionInterval, [this, centralId, id] { establish(centralId, id); });
        }
    }

    // ----- radio-thread work (takes `mutex` itself) -----

    void establish(uint64_t centralId, const BleUUID& identifier) {
        std::shared_ptr<VirtualPeripheral> remote;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingConnect& attempt) {
                return attempt.centralId == centralId && attempt.peripheral->identifier() == identifier;
            });
            // The request was cancelled, or dropped with its central or the adapter.
            if (it == pending.end()) return;
            remote = hosted(identifier);
            if (!remote || !remote->config().connectable || connections.count(identifier)) {
                it->attemptScheduled = false;  // wait until it is back and free
                return;
            }
            auto peripheral = it->peripheral;
            pending.erase(it);
            // The refusal count is not tied to a peripheral: the next attempts to get this far
            // fail, whichever they are for.
            if (refuseCount > 0) {
                --refuseCount;
                peripheral->setState(PeripheralState::Disconnected);
                deliver(centralId, [peripheral](const std::shared_ptr<CentralManager>& central) {
                    if (auto delegate = central->delegate()) {
                        delegate->centralManagerDidFailToConnectPeripheral(
                            central, peripheral, makeBleError(BleErrorCode::ConnectionFailed, "The connection failed."));
                    }
                });
                // The refused request is gone from the list, so another central waiting for this
                // peripheral can try.
                retryPending();
                return;
            }
            auto connection = std::make_shared<Connection>();
            connection->centralId = centralId;
            connection->peripheral = peripheral;
            connection->remote = remote;
            // The smaller of the two limits, but at least 23, the ATT default: 185 and 517 give
            // 185, while 10 and 517 give 23. The floor also keeps the later mtu - 3u from
            // wrapping.
            connection->mtu = std::max<uint16_t>(23, std::min(settings.mtu, remote->config().maxMtu));
            connection->anchor = connection->lastEvent = Clock::now();
            connections[identifier] = connection;
            peripheral->setMtu(connection->mtu);
            peripheral->setCanSendWithoutResponse(true);
            peripheral->setState(PeripheralState::Connected);
            remote->setConnection(connection->mtu);
            deliver(centralId, [peripheral](const std::shared_ptr<CentralManager>& central) {
                if (auto delegate = central->delegate()) delegate->centralManagerDidConnectPeripheral(central, peripheral);
            });
        }
        // Called with the lock released so that the hook may use the radio. Requests are handled
        // on this same thread, so the first one cannot reach the peripheral before onConnect() has
        // returned.
        remote->onConnect();
    }

    // One meeting of the two sides: first up, then down, each with its own packet budget. A
    // request sent here is handled in later work, so its answer goes out in a following event at
    // the earliest. With an interval of 30 and no latency, a read sent at 0 is answered at 30.
    void connectionEvent(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(mutex);
        // Cleared first, or scheduleEvent() at the end would take this finished timer for one
        // still to come.
        connection->eventScheduled = false;
        if (!alive(connection)) return;
        TimePoint now = Clock::now();
        connection->lastEvent = now;
        ++stats.connectionEvents;
        if (!sendUp(connection)) return;
        if (!sendDown(connection, now)) return;
        scheduleEvent(connection);
    }

    // Central to peripheral; false when the connection ended.
    bool sendUp(const std::shared_ptr<Connection>& connection) {
        int budget = settings.packetsPerEvent;
        while (budget > 0 && !connection->up.empty()) {
            Pdu& head = connection->up.front();
            size_t taken = std::min<size_t>(static_cast<size_t>(budget), head.packetsLeft);
            head.packetsLeft -= taken;
            budget -= static_cast<int>(taken);
            stats.packetsToPeripheral += taken;
            // The budget ran out inside this PDU. With 2 packets per event, a write of 3 sends 2
            // now and 1 in the next event, which then has 1 left for what follows.
            if (head.packetsLeft > 0) break;
            // Moved out before the pop, which destroys the element that head refers to.
            Pdu pdu = std::move(head);
            connection->up.pop_front();
            if (pdu.kind == PduKind::Terminate) {
                // Ends the link once what went before it has reached the peripheral.
                scheduleAfter(std::max(settings.latency, Duration::zero()), [this, connection] {
                    std::lock_guard lock(mutex);
                    endConnection(connection, std::nullopt, true);
                });
                connection->up.clear();
                return true;
            }
            // A command frees its buffer place when it has left the queue, not when the peripheral
            // has handled it.
            if (pdu.kind == PduKind::WriteCommand) commandSent(connection);
            deliverToPeripheral(connection, std::move(pdu));
        }
        return true;
    }

    // Gives back one place in the command buffer. With a capacity of 3, the third queued command
    // blocks the link; the first to leave brings the count to 2, unblocks it and causes one ready
    // call. The second to leave finds blocked already false.
    void commandSent(const std::shared_ptr<Connection>& connection) {
        --connection->queuedCommands;
        if (!connection->blocked) return;
        connection->blocked = false;
        auto peripheral = connection->peripheral;
        peripheral->setCanSendWithoutResponse(true);
        deliver(connection->centralId, [peripheral](const std::shared_ptr<CentralManager>&) {
            if (auto delegate = peripheral->delegate()) delegate->peripheralIsReadyToSendWriteWithoutResponse(peripheral);
        });
    }

    // Peripheral to central; false when the connection ended.
    bool sendDown(const std::shared_ptr<Connection>& connection, TimePoint now) {
        int budget = settings.packetsPerEvent;
        while (budget > 0 && !connection->down.empty()) {
            Pdu& head = connection->down.front();
            if (head.delay > Duration::zero() && !head.delayStarted) {
                head.delayStarted = true;
                // A delayed PDU holds up all those behind it, so the order is kept. With events
                // every 30 and a delay of 50 started at 0, the event at 30 stops here and the one
                // at 60 sends it.
                head.notBefore = now + head.delay;
            }
            if (head.delayStarted && now < head.notBefore) break;
            size_t taken = std::min<size_t>(static_cast<size_t>(budget), head.packetsLeft);
            head.packetsLeft -= taken;
            budget -= static_cast<int>(taken);
            stats.packetsToCentral += taken;
            if (head.packetsLeft > 0) break;
            Pdu pdu = std::move(head);
            connection->down.pop_front();
            if (pdu.kind == PduKind::PeripheralTerminate) {
                endConnection(connection,
                              makeBleError(BleErrorCode::PeripheralDisconnected, "The peripheral disconnected."), true);
                // Tells connectionEvent() to stop, as the link has left the map; whatever was
                // queued behind is not sent.
                return false;
            }
            if (pdu.drop) {
                ++stats.notificationsDropped;
                // Its packet has been counted and paid for from the budget, but the central hears
                // nothing.
                continue;
            }
            if (pdu.kind == PduKind::Notification) ++stats.notificationsDelivered;
            deliverDown(connection, std::move(pdu));
        }
        return true;
    }

    // Finds the central's object for a notification, which carries just a UUID. Null when the
    // central has not discovered that characteristic.
    static std::shared_ptr<Characteristic> findCentralCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                                     const BleUUID& uuid) {
        for (const auto& service : peripheral->services()) {
            if (auto found = service->findCharacteristic(uuid)) return found;
        }
        return nullptr;
    }

    static std::optional<Error> attError(AttError status) {
        if (status == AttError::Success) return std::nullopt;
        return makeAttError(status);
    }

    // Turns a PDU that has arrived into a call on the central's queue. The central's objects are
    // changed inside that call, right before the delegate hears of it, so the delegate finds the
    // new state in place.
    void deliverDown(const std::shared_ptr<Connection>& connection, Pdu pdu) {
        auto peripheral = connection->peripheral;
        switch (pdu.kind) {
            case PduKind::Notification:
            case PduKind::ReadResponse:
                deliver(connection->centralId, [peripheral, pdu](const std::shared_ptr<CentralManager>&) {
                    // Answers to a read carry the object the central asked with; notifications are
                    // looked up when the call runs, so services discovered in the meantime count.
                    auto characteristic = pdu.centralCharacteristic
                                              ? pdu.centralCharacteristic
                                              : findCentralCharacteristic(peripheral, pdu.characteristic);
                    if (!characteristic) return;
                    // A failed read leaves the previous value as it was.
                    if (pdu.status == AttError::Success) characteristic->setValue(pdu.value);
                    if (auto delegate = peripheral->delegate()) {
                        delegate->peripheralDidUpdateValueForCharacteristic(peripheral, characteristic,
                                                                            attError(pdu.status));
                    }
                });
                break;
            case PduKind::WriteResponse:
                deliver(connection->centralId, [peripheral, pdu](const std::shared_ptr<CentralManager>&) {
                    if (auto delegate = peripheral->delegate()) {
                        delegate->peripheralDidWriteValueForCharacteristic(peripheral, pdu.centralCharacteristic,
                                                                           attError(pdu.status));
                    }
                });
                break;
            case PduKind::SubscribeResponse:
                deliver(connection->centralId, [peripheral, pdu](const std::shared_ptr<CentralManager>&) {
                    // A refused request leaves the old notification state.
                    if (pdu.status == AttError::Success) pdu.centralCharacteristic->setNotifying(pdu.enabled);
                    if (auto delegate = peripheral->delegate()) {
                        delegate->peripheralDidUpdateNotificationStateForCharacteristic(
                            peripheral, pdu.centralCharacteristic, attError(pdu.status));
                    }
                });
                break;
            case PduKind::ServicesFound:
                deliver(connection->centralId, [peripheral, pdu](const std::shared_ptr<CentralManager>&) {
                    std::vector<std::shared_ptr<Service>> services;
                    // New Service objects are made on each discovery, even for UUIDs found before,
                    // and they start without characteristics.
                    for (const auto& gattService : pdu.found) services.push_back(std::make_shared<Service>(gattService.uuid, peripheral));
                    peripheral->setServices(std::move(services));
                    if (auto delegate = peripheral->delegate()) delegate->peripheralDidDiscoverServices(peripheral, std::nullopt);
                });
                break;
            case PduKind::CharacteristicsFound:
                deliver(connection->centralId, [peripheral, pdu](const std::shared_ptr<CentralManager>&) {
                    std::vector<std::shared_ptr<Characteristic>> found;
                    for (const auto& gattService : pdu.found) {
                        for (const auto& characteristic : gattService.characteristics) {
                            found.push_back(std::make_shared<Characteristic>(characteristic.uuid,
                                                                             characteristic.properties, pdu.service));
                        }
                    }
                    // Objects made for UUIDs the service already has are discarded there, and the
                    // earlier ones stay.
                    pdu.service->addCharacteristics(found);
                    if (auto delegate = peripheral->delegate()) {
                        delegate->peripheralDidDiscoverCharacteristicsForService(peripheral, pdu.service,
                                                                                 attError(pdu.status));
                    }
                });
                break;
            default:
                break;
        }
    }

    // The attribute server's side of one request, on the radio's thread.
    void handleUplink(const std::shared_ptr<Connection>& connection, Pdu pdu) {
        {
            std::lock_guard lock(mutex);
            // The link may have ended during the latency; the request is then lost.
            if (!alive(connection)) return;
        }
        auto remote = connection->remote;
        // Means something only for reads, writes and subscriptions; the discovery branches do not
        // look at it.
        const GattCharacteristicSpec* definition = remote->findCharacteristic(pdu.characteristic);
        Pdu answer;
        answer.characteristic = pdu.characteristic;
        answer.centralCharacteristic = pdu.centralCharacteristic;
        switch (pdu.kind) {
            case PduKind::WriteCommand:
                handleWriteCommand(connection, definition, pdu);
                return;
            case PduKind::Write:
                answer.kind = PduKind::WriteResponse;
                // The checks run from existence to permission to length, and the first that fails
                // decides the status. onWrite() runs only when all have passed, and without
                // `mutex`, so it may call notify(); such a notification is queued ahead of this
                // answer.
                answer.status = !definition ? AttError::InvalidHandle
                                : !(definition->properties & CharacteristicProperty::Write) ? AttError::WriteNotPermitted
                                : pdu.value.size() > kMaxAttributeLength ? AttError::InvalidAttributeValueLength
                                : remote->onWrite(pdu.characteristic, pdu.value, WriteType::WithResponse);
                break;
            case PduKind::Read:
                answer.kind = PduKind::ReadResponse;
                answer.status = !definition ? AttError::InvalidHandle
                                : !(definition->properties & CharacteristicProperty::Read) ? AttError::ReadNotPermitted
                                : remote->onRead(pdu.characteristic, answer.value);
                // An overlong value from the hook is cut, and the read still succeeds.
                if (answer.value.size() > kMaxAttributeLength) answer.value.resize(kMaxAttributeLength);
                break;
            case PduKind::Subscribe:
                answer.kind = PduKind::SubscribeResponse;
                answer.enabled = pdu.enabled;
                answer.status = subscribe(connection, definition, pdu);
                break;
            case PduKind::DiscoverServices:
                answer.kind = PduKind::ServicesFound;
                for (const auto& service : remote->config().services) {
                    if (matchesFilter(pdu.filter, service.uuid)) answer.found.push_back({service.uuid, {}});
                }
                break;
            case PduKind::DiscoverCharacteristics:
                answer.kind = PduKind::CharacteristicsFound;
                answer.service = pdu.service;
                answer.found = characteristicsOf(*remote, pdu.service->uuid(), pdu.filter, answer.status);
                break;
            default:
                return;
        }
        std::lock_guard lock(mutex);
        // The hook may have run for a while or ended the link itself, so the link is checked again
        // before the answer is queued.
        if (alive(connection)) pushDown(connection, std::move(answer));
    }

    // A command has no answer, so the central is not told when it hits an unknown or unsuitable
    // characteristic; it shows only in the statistics.
    void handleWriteCommand(const std::shared_ptr<Connection>& connection, const GattCharacteristicSpec* definition,
                            const Pdu& pdu) {
        if (!definition || !(definition->properties & CharacteristicProperty::WriteWithoutResponse)) {
            std::lock_guard lock(mutex);
            ++stats.writesWithoutResponseDropped;
            return;
        }
        {
            std::lock_guard lock(mutex);
            stats.bytesWrittenWithoutResponse += pdu.value.size();
        }
        connection->remote->onWrite(pdu.characteristic, pdu.value, WriteType::WithoutResponse);
    }

    AttError subscribe(const std::shared_ptr<Connection>& connection, const GattCharacteristicSpec* definition,
                       const Pdu& pdu) {
        if (!definition) return AttError::InvalidHandle;
        // Either property is enough; both are served by the same notification path.
        if (!(definition->properties & (CharacteristicProperty::Notify | CharacteristicProperty::Indicate))) {
            return AttError::RequestNotSupported;
        }
        {
            std::lock_guard lock(mutex);
            // The mutex was free since the last check. This status goes nowhere, because
            // handleUplink() queues no answer for an ended link.
            if (!alive(connection)) return AttError::UnlikelyError;
            if (pdu.enabled) {
                connection->subscribed.insert(pdu.characteristic);
            } else {
                connection->subscribed.erase(pdu.characteristic);
            }
        }
        // Both sets are up to date before the hook runs, so on switching on, the hook can notify()
        // at once, and that value goes out ahead of the answer. On switching off, notify() in the
        // hook already returns false.
        connection->remote->setSubscribed(pdu.characteristic, pdu.enabled);
        connection->remote->onSubscriptionChanged(pdu.characteristic, pdu.enabled);
        return AttError::Success;
    }

    static std::vector<GattServiceSpec> characteristicsOf(const VirtualPeripheral& remote, const BleUUID& serviceUUID,
                                                          const std::vector<BleUUID>& filter, AttError& status) {
        // The first service with this UUID supplies the result. If the filter matches nothing in
        // it, the answer is a success with an empty list; an unknown service gives InvalidHandle.
        for (const auto& service : remote.config().services) {
            if (service.uuid != serviceUUID) continue;
            GattServiceSpec found{service.uuid, {}};
            for (const auto& characteristic : service.characteristics) {
                if (matchesFilter(filter, characteristic.uuid)) found.characteristics.push_back(characteristic);
            }
            return {found};
        }
        status = AttError::InvalidHandle;
        return {};
    }

    // One round of advertisements heard by a scanning central.
    void scanRound(uint64_t centralId, uint64_t generation) {
        std::lock_guard lock(mutex);
        auto it = centrals.find(centralId);
        if (it == centrals.end() || !it->second.scanning || it->second.scanGeneration != generation) return;
        CentralEntry& entry = it->second;
        auto central = entry.central.lock();
        if (!central) return;
        for (const auto& remote : peripherals) {
            const auto& config = remote->config();
            if (connections.count(config.identifier)) continue;  // a connected peripheral stops advertising
            // One advertised service in the filter is enough.
            bool wanted = entry.filter.empty() ||
                          std::any_of(config.advertisedServices.begin(), config.advertisedServices.end(),
                                      [&](const BleUUID& uuid) { return matchesFilter(entry.filter, uuid); });
            if (!wanted) continue;
            // insert() reports whether the identifier was new, so this both tests and remembers
            // it.
            if (!entry.allowDuplicates && !entry.reported.insert(config.identifier).second) continue;
            AdvertisementData advertisement{config.localName, config.advertisedServices, config.connectable};
            auto peripheral = central->peripheralFor(config.identifier, config.name);
            int rssi = config.rssi;
            deliver(centralId, [peripheral, advertisement, rssi](const std::shared_ptr<CentralManager>& c) {
                // Scanning may have stopped while this call was waiting in the queue.
                if (!c->isScanning()) return;
                if (auto delegate = c->delegate()) {
                    delegate->centralManagerDidDiscoverPeripheral(c, peripheral, advertisement, rssi);
                }
            });
        }
        scheduleAfter(settings.advertisingInterval, [this, centralId, generation] { scanRound(centralId, generation); });
    }

    void forgetCentral(uint64_t centralId) {
        std::lock_guard lock(mutex);
        // Removed first, so that nothing below can be delivered to it.
        centrals.erase(centralId);
        std::erase_if(pending, [&](const PendingConnect& attempt) { return attempt.centralId == centralId; });
        std::vector<std::shared_ptr<Connection>> ended;
        for (const auto& [identifier, connection] : connections) {
            if (connection->centralId == centralId) ended.push_back(connection);
        }
        // Done from a separate list because endConnection() erases from the map the loop above
        // walks through.
        for (const auto& connection : ended) endConnection(connection, std::nullopt, false);
    }

    // Called with `mutex` held. Setting the present state again does nothing and tells nobody.
    // Leaving PoweredOn ends links, requests and scans without a disconnect call for each; the
    // state update is what the centrals hear. Scans do not resume by themselves when the adapter
    // is back.
    void applyAdapterState(CentralManagerState newState) {
        if (adapter == newState) return;
        adapter = newState;
        if (newState != CentralManagerState::PoweredOn) {
            std::vector<std::shared_ptr<Connection>> ended;
            for (const auto& [identifier, connection] : connections) ended.push_back(connection);
            for (const auto& connection : ended) endConnection(connection, std::nullopt, false);
            for (auto& attempt : pending) attempt.peripheral->setState(PeripheralState::Disconnected);
            // Attempts started while the links were being ended find no request here when their
            // timers fire, and return.
            pending.clear();
            for (auto& [id, entry] : centrals) {
                entry.scanning = false;
                ++entry.scanGeneration;
            }
        }
        for (const auto& [id, entry] : centrals) {
            deliver(id, [newState](const std::shared_ptr<CentralManager>& central) {
                // Set on the central's queue together with the delegate call, so the delegate sees
                // the state it is told about.
                central->setState(newState);
                if (auto delegate = central->delegate()) delegate->centralManagerDidUpdateState(central);
            });
        }
    }
};

// ----- VirtualRadio -----

std::shared_ptr<VirtualRadio> VirtualRadio::shared() {
    // Made once and kept for the life of the process: the phone has one adapter.
    static auto* radio = new std::shared_ptr<VirtualRadio>(create());
    return *radio;
}

std::shared_ptr<VirtualRadio> VirtualRadio::create() {
    return create(Settings{});
}

std::shared_ptr<VirtualRadio> VirtualRadio::create(Settings settings) {
    std::shared_ptr<VirtualRadio> radio(new VirtualRadio(settings));
    radio->state_->owner = radio;
    return radio;
}

VirtualRadio::VirtualRadio(Settings settings) : state_(std::make_shared<State>()) {
    state_->settings = settings;
    // The thread's function owns a share of the State, which therefore lasts until the loop has
    // returned, even if the radio object goes first.
    std::shared_ptr<State> state = state_;
    state_->thread = std::make_unique<Thread>("VirtualRadio", [state] { state->runLoop(); });
}

VirtualRadio::~VirtualRadio() {
    {
        std::lock_guard lock(state_->timerCondition);
        // Set under the timer lock, so the loop cannot check the flag and then fall asleep without
        // noticing the change.
        state_->stopping = true;
        state_->timerCondition.broadcast();
    }
    // From the radio's own thread the loop ends after the running work (the thread keeps
    // the state alive until then).
    if (!state_->thread->isCurrent()) state_->thread->join();
}

VirtualRadio::Settings VirtualRadio::settings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

void VirtualRadio::setSettings(const Settings& settings) {
    std::lock_guard lock(state_->mutex);
    // Takes effect where a value is next read: intervals and latency from the next timer on, while
    // an open link keeps the MTU it was made with.
    state_->settings = settings;
}

VirtualRadio::Stats VirtualRadio::stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->stats;
}

void VirtualRadio::addPeripheral(const std::shared_ptr<VirtualPeripheral>& peripheral) {
    if (!peripheral) return;
    std::lock_guard lock(state_->mutex);
    // Identifiers are unique on a radio; a second peripheral with the same one is ignored.
    if (state_->hosted(peripheral->identifier())) return;
    peripheral->attach(shared_from_this());
    state_->peripherals.push_back(peripheral);
    // A central may have asked for this peripheral before it was here.
    state_->retryPending();
}

void VirtualRadio::removePeripheral(const BleUUID& identifier) {
    std::lock_guard lock(state_->mutex);
    auto remote = state_->hosted(identifier);
    if (!remote) return;
    auto it = state_->connections.find(identifier);
    if (it != state_->connections.end()) {
        // Ended before the peripheral is detached. The onDisconnect() hook is timed by the radio
        // itself, so it still runs after the removal.
        state_->endConnection(it->second, makeBleError(BleErrorCode::ConnectionTimeout, "The connection timed out."),
                              true);
    }
    std::erase(state_->peripherals, remote);
    remote->attach(nullptr);
}

void VirtualRadio::removeAllPeripherals() {
    // Walks a copy of the list, since each removal takes the mutex and changes the original.
    for (const auto& remote : peripherals()) removePeripheral(remote->identifier());
}

std::vector<std::shared_ptr<VirtualPeripheral>> VirtualRadio::peripherals() const {
    std::lock_guard lock(state_->mutex);
    return state_->peripherals;
}

CentralManagerState VirtualRadio::adapterState() const {
    std::lock_guard lock(state_->mutex);
    return state_->adapter;
}

void VirtualRadio::setAdapterState(CentralManagerState state) {
    std::lock_guard lock(state_->mutex);
    state_->applyAdapterState(state);
}

void VirtualRadio::dropNotifications(int count, std::optional<BleUUID> characteristic) {
    std::lock_guard lock(state_->mutex);
    // Replaces what was left of an earlier call and does not add to it. An absent characteristic
    // means any.
    state_->dropFault = {count, std::move(characteristic), Duration::zero()};
}

void VirtualRadio::delayNotifications(int count, Duration delay, std::optional<BleUUID> characteristic) {
    std::lock_guard lock(state_->mutex);
    // One notification can use up a count of both faults, being delayed first and then dropped.
    state_->delayFault = {count, std::move(characteristic), delay};
}

void VirtualRadio::refuseConnections(int count) {
    std::lock_guard lock(state_->mutex);
    state_->refuseCount = count;
}

void VirtualRadio::dropConnection(const BleUUID& peripheralIdentifier) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->connections.find(peripheralIdentifier);
    if (it == state_->connections.end()) return;
    // Ends the link at once: PDUs still queued in either direction are not sent, unlike with
    // cancelConnection() and peripheralDisconnect(), which wait their turn in the queue.
    state_->endConnection(it->second, makeBleError(BleErrorCode::ConnectionTimeout, "The connection timed out."), true);
}

void VirtualRadio::clearFaults() {
    std::lock_guard lock(state_->mutex);
    // Notifications already queued keep the drop mark or delay they were given.
    state_->dropFault = {};
    state_->delayFault = {};
    state_->refuseCount = 0;
}

void VirtualRadio::after(Duration delay, std::function<void()> work) {
    // Needs just the timer lock, so work that runs here may itself take `mutex`.
    state_->scheduleAfter(delay, std::move(work));
}

// ----- central side -----

void VirtualRadio::registerCentral(const std::shared_ptr<CentralManager>& central) {
    std::lock_guard lock(state_->mutex);
    CentralEntry entry;
    entry.central = central;
    entry.queue = central->queue();
    // Stored before deliver(), which looks the central up and would otherwise post nothing.
    state_->centrals[central->id()] = std::move(entry);
    CentralManagerState adapter = state_->adapter;
    state_->deliver(central->id(), [adapter](const std::shared_ptr<CentralManager>& c) {
        c->setState(adapter);
        if (auto delegate = c->delegate()) delegate->centralManagerDidUpdateState(c);
    });
}

void VirtualRadio::centralGone(uint64_t centralId) {
    // Called from the central's destructor, possibly under the radio's lock: defer the work.
    State* state = state_.get();
    // The plain pointer is enough because the thread that runs timers owns the State.
    state_->scheduleAfter(Duration::zero(), [state, centralId] { state->forgetCentral(centralId); });
}

// Starts a scan, or restarts a running one with new services and options; peripherals reported
// before are then reported again. Does nothing unless the central is registered and the adapter is
// on.
void VirtualRadio::startScan(uint64_t centralId, const std::vector<BleUUID>& services, const ScanOptions& options) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->centrals.find(centralId);
    if (it == state_->centrals.end() || state_->adapter != CentralManagerState::PoweredOn) return;
    CentralEntry& entry = it->second;
    entry.scanning = true;
    uint64_t generation = ++entry.scanGeneration;
    entry.filter = services;
    entry.allowDuplicates = options.allowDuplicates;
    entry.reported.clear();
    State* state = state_.get();
    // The first round comes early: with an advertising interval of 100 ms, it runs after 10 ms and
    // the later ones 100 ms apart.
    state_->scheduleAfter(state_->settings.advertisingInterval / 10,
                          [state, centralId, generation] { state->scanRound(centralId, generation); });
}

void VirtualRadio::stopScan(uint64_t centralId) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->centrals.find(centralId);
    if (it == state_->centrals.end()) return;
    it->second.scanning = false;
    // Makes the round that is already timed end without reporting.
    ++it->second.scanGeneration;
}

bool VirtualRadio::isScanning(uint64_t centralId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->centrals.find(centralId);
    return it != state_->centrals.end() && it->second.scanning;
}

// Files a request and leaves the rest to retryPending(). The peripheral may be absent, not
// connectable or linked to another central; the request then waits. Asking again while a request
// is waiting or this central's link is still in the map changes nothing.
void VirtualRadio::connect(uint64_t centralId, const BleUUID& identifier) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->centrals.find(centralId);
    if (it == state_->centrals.end() || state_->adapter != CentralManagerState::PoweredOn) return;
    auto connection = state_->connections.find(identifier);
    if (connection != state_->connections.end() && connection->second->centralId == centralId) return;
    for (const auto& attempt : state_->pending) {
        if (attempt.centralId == centralId && attempt.peripheral->identifier() == identifier) return;
    }
    auto central = it->second.central.lock();
    if (!central) return;
    std::optional<std::string> name;
    if (auto remote = state_->hosted(identifier)) name = remote->config().name;
    auto peripheral = central->peripheralFor(identifier, name);
    peripheral->setState(PeripheralState::Connecting);
    state_->pending.push_back(PendingConnect{centralId, peripheral, false});
    state_->retryPending();
}

void VirtualRadio::cancelConnection(uint64_t centralId, const BleUUID& identifier) {
    std::lock_guard lock(state_->mutex);
    auto& pending = state_->pending;
    auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingConnect& attempt) {
        return attempt.centralId == centralId && attempt.peripheral->identifier() == identifier;
    });
    // Not connected yet: the request goes away at once, and the central hears a disconnect without
    // an error. A timer already set for it finds nothing in establish().
    if (it != pending.end()) {
        auto peripheral = it->peripheral;
        pending.erase(it);
        peripheral->setState(PeripheralState::Disconnected);
        state_->deliver(centralId, [peripheral](const std::shared_ptr<CentralManager>& central) {
            if (auto delegate = central->delegate()) {
                delegate->centralManagerDidDisconnectPeripheral(central, peripheral, std::nullopt);
            }
        });
        return;
    }
    auto connection = state_->usable(centralId, identifier);
    if (!connection) return;
    // From here on usable() refuses this link, so no later request can be queued behind the
    // Terminate, and cancelling twice has no further effect.
    connection->peripheral->setState(PeripheralState::Disconnecting);
    Pdu terminate;
    terminate.kind = PduKind::Terminate;
    // Queued like any request, so writes made before the cancel still reach the peripheral.
    state_->pushUp(connection, std::move(terminate));
}

bool VirtualRadio::knows(const BleUUID& identifier, std::optional<std::string>* name) const {
    std::lock_guard lock(state_->mutex);
    auto remote = state_->hosted(identifier);
    // Left unchanged when the peripheral is not here; the caller may pass null if it does not want
    // the name.
    if (remote && name) *name = remote->config().name;
    return remote != nullptr;
}

void VirtualRadio::discoverServices(uint64_t centralId, const BleUUID& peripheral, const std::vector<BleUUID>& services) {
    std::lock_guard lock(state_->mutex);
    auto connection = state_->usable(centralId, peripheral);
    if (!connection) return;
    Pdu pdu;
    pdu.kind = PduKind::DiscoverServices;
    pdu.filter = services;
    state_->pushUp(connection, std::move(pdu));
}

void VirtualRadio::discoverCharacteristics(uint64_t centralId, const BleUUID& peripheral,
                                           const std::shared_ptr<Service>& service, const std::vector<BleUUID>& uuids) {
    std::lock_guard lock(state_->mutex);
    auto connection = state_->usable(centralId, peripheral);
    if (!connection) return;
    Pdu pdu;
    pdu.kind = PduKind::DiscoverCharacteristics;
    // Travels with the request and its answer, so that the results are added to the very object
    // the central asked with.
    pdu.service = service;
    pdu.filter = uuids;
    state_->pushUp(connection, std::move(pdu));
}

void VirtualRadio::readValue(uint64_t centralId, const BleUUID& peripheral,
                             const std::shared_ptr<Characteristic>& characteristic) {
    std::lock_guard lock(state_->mutex);
    auto connection = state_->usable(centralId, peripheral);
    if (!connection) return;
    Pdu pdu;
    pdu.kind = PduKind::Read;
    pdu.characteristic = characteristic->uuid();
    pdu.centralCharacteristic = characteristic;
    state_->pushUp(connection, std::move(pdu));
}

// A write with response may be long and is spread over several packets. A write without response
// must fit into one payload and find room in the buffer, or it is dropped and only counted.
void VirtualRadio::writeValue(uint64_t centralId, const BleUUID& peripheral, const Bytes& data,
                              const std::shared_ptr<Characteristic>& characteristic, WriteType type) {
    std::lock_guard lock(state_->mutex);
    auto connection = state_->usable(centralId, peripheral);
    if (!connection) return;
    Pdu pdu;
    pdu.characteristic = characteristic->uuid();
    pdu.centralCharacteristic = characteristic;
    pdu.value = data;
    if (type == WriteType::WithResponse) {
        pdu.kind = PduKind::Write;
        pdu.packetsLeft = packetsFor(data.size(), connection->mtu);
        state_->pushUp(connection, std::move(pdu));
        return;
    }
    // At least 1, so that a setting of 0 does not shut out every command.
    int capacity = std::max(1, state_->settings.writeWithoutResponseBuffer);
    // At MTU 23, 20 bytes pass and 21 do not.
    if (data.size() > connection->mtu - 3u || connection->queuedCommands >= capacity) {
        ++state_->stats.writesWithoutResponseDropped;
        return;
    }
    pdu.kind = PduKind::WriteCommand;
    ++connection->queuedCommands;
    // The last free place has just been taken. The flag on the peripheral changes at once, not
    // through the queue, so the central can see it before its next write.
    if (connection->queuedCommands >= capacity) {
        connection->blocked = true;
        connection->peripheral->setCanSendWithoutResponse(false);
    }
    state_->pushUp(connection, std::move(pdu));
}

void VirtualRadio::setNotifyValue(uint64_t centralId, const BleUUID& peripheral, bool enabled,
                                  const std::shared_ptr<Characteristic>& characteristic) {
    std::lock_guard lock(state_->mutex);
    auto connection = state_->usable(centralId, peripheral);
    if (!connection) return;
    Pdu pdu;
    pdu.kind = PduKind::Subscribe;
    pdu.characteristic = characteristic->uuid();
    pdu.centralCharacteristic = characteristic;
    pdu.enabled = enabled;
    state_->pushUp(connection, std::move(pdu));
}

// ----- peripheral side -----

bool VirtualRadio::notify(const BleUUID& peripheral, const BleUUID& characteristic, const Bytes& value) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->connections.find(peripheral);
    if (it == state_->connections.end()) return false;
    auto connection = it->second;
    if (!connection->subscribed.count(characteristic)) return false;
    Pdu pdu;
    pdu.kind = PduKind::Notification;
    pdu.characteristic = characteristic;
    pdu.value = value;
    if (pdu.value.size() > connection->mtu - 3u) pdu.value.resize(connection->mtu - 3u);
    // The faults are taken when the notification is queued, so counts follow the order of the
    // notify() calls.
    pdu.drop = state_->dropFault.take(characteristic);
    if (state_->delayFault.take(characteristic)) pdu.delay = state_->delayFault.delay;
    state_->pushDown(connection, std::move(pdu));
    return true;
}

// Queues the end behind notifications already sent, so the central gets those first. Does nothing
// without a link.
void VirtualRadio::peripheralDisconnect(const BleUUID& peripheral) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->connections.find(peripheral);
    if (it == state_->connections.end()) return;
    Pdu pdu;
    pdu.kind = PduKind::PeripheralTerminate;
    state_->pushDown(it->second, std::move(pdu));
}

}  // namespace platform
