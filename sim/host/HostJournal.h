#pragma once
// The payment host's journal in SQLite: every message in and out on both ports, every money
// movement, every card trade the host answered, every service trade's row and every
// signature it received, with the queries tests ask. Every read of the host's own goes through
// JournalStatement and gives its rows or a failure (JournalRead). Thread-safe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "sim/host/JournalRead.h"

struct sqlite3;

namespace sim {
class JournalStatement;
}

namespace sim {

class HostJournal {
public:
    struct Message {
        int64_t id = 0;
        std::string port;        // "trade" or "kms"
        std::string direction;   // "in" or "out"
        int transType = 0;       // 0 for key-management frames and bodies that were no JSON
        std::string serial;      // the reader's serial, when the message names one
        std::string returnCode;  // of an answer, when it has one
        platform::Bytes body;    // the frame's body as it went over the wire
    };
    struct Movement {
        int64_t id = 0;
        int64_t messageId = 0;  // the request that moved the money
        std::string card;
        int64_t amount = 0;  // cents; positive debits the card
        int transType = 0;
    };
    enum class TradeState { Approved, Declined, Voided, Refunded, Reversed };
    // One answered card trade (901 to 904, 920): the original that voids, refunds, reversals
    // and TC uploads find.
    struct Trade {
        int64_t id = 0;
        int64_t messageId = 0;  // the request
        std::string serial;     // the terminal's hardware serial
        int transType = 0;
        int64_t trace = 0;
        std::string batch;
        std::string reference;  // "RetriRefNum", 12 digits, given by addTrade
        std::string authCode;   // "auth_no", 6 digits, given by addTrade
        std::string card;
        int64_t amount = 0;  // cents as requested
        TradeState state = TradeState::Approved;
        std::string returnCode;
        int64_t refunded = 0;    // cents refunded so far (sales)
        int64_t originalId = 0;  // the trade a void, refund or reversal names
        std::string tc;          // the transaction certificate uploaded for it, hexadecimal
        std::string record;      // an offline record's data, hexadecimal (920)
        std::string bookedAt;    // "yyyy-MM-dd HH:mm:ss", local time; set when it is added
    };
    // A row of the member system's trade list that no card trade of this host made (a service
    // trade of another system, an odd row a test needs), kept here so that the one journal is
    // the whole ledger: its operator, its trace ("transNo"), its day ("yyyy-MM-dd"), its place
    // in the list (lower first) and the row itself as JSON text.
    struct ListedRecord {
        int64_t id = 0;
        std::string operatorName;
        std::string transNo;
        std::string day;
        int64_t rank = 0;
        std::string row;
    };
    enum class ListPlace { Head, Tail };
    // One answered service trade (transfer, repayment, top-up, laboratory or taxi payment)
    // beside its trade row: what the service queries read back.
    struct ServiceRow {
        int64_t tradeId = 0;  // the trade row booked with it
        std::string serial;
        int transType = 0;
        int64_t trace = 0;
        std::string date;        // the terminal's "pos_date", yyyyMMdd
        std::string returnCode;  // as answered
        std::string status;      // processing status
        std::string card;        // the paying card
        std::string payee;       // the payee's card (914) or the account credited (923)
        std::string creditCard;  // the credit card repaid (911)
        std::string telephone;   // the phone topped up (916, 918)
        int64_t amount = 0;      // cents
        std::string order;       // the laboratory order paid (927, once its notice came)
        // The day its trade was booked, yyyyMMdd, as the member system's list shows it (read
        // from the trade row; empty when there is none).
        std::string bookedDay;
        // The batch its trade was booked in (read from the trade row; empty when there is none):
        // a trace names a service trade only within its terminal's batch.
        std::string batch;
    };
    enum class SignatureState { Kept, Malformed };
    // The signature image of a trade request, decoded: `ink` holds one byte per pixel, rows top
    // down, 1 for a dark pixel.
    struct Signature {
        int64_t messageId = 0;
        std::string serial;
        int64_t trace = 0;
        SignatureState state = SignatureState::Kept;
        std::string reason;  // why it is malformed
        int width = 0;
        int height = 0;
        std::vector<uint8_t> ink;
        std::string pngPath;  // "" when no PNG was written
    };

    // What the journal remembers of a terminal across restarts: the highest trace number it
    // sent, its batch and the day that batch was opened (empty when none was noted).
    struct TerminalState {
        std::string serial;
        int64_t trace = 0;
        std::string batch;
        std::string batchDay;
    };
    // A terminal's keys as the host last gave them (empty when it gave none), so that a
    // restarted host goes on checking its MACs.
    struct TerminalKeys {
        std::string serial;  // the hardware serial
        platform::Bytes masterKey;
        platform::Bytes trackKey;
        platform::Bytes pinKey;
        platform::Bytes macKey;
    };
    // What the journal knows of a note made ahead of the trade it names; Unknown when it
    // could not be read (the trade must then not stand either).
    enum class Ahead { No, Yes, Unknown };
    // Called with a named point of a booking ("inside-booking") and the trade type, or around
    // a read (type 0): "reading-WHAT" before it and "read-WHAT" after it, WHAT naming the read
    // ("trade" by its id, "trade-by-trace", "balance", "services", ...); a test host uses it to
    // stop there, or to hold the journal for that one read.
    using PointHook = std::function<void(const char* point, int transType)>;

    // ":memory:" keeps the journal in memory; a file name keeps (and extends) that file, which
    // only its owner may read or write (0600).
    explicit HostJournal(const std::string& path = ":memory:");
    ~HostJournal();
    HostJournal(const HostJournal&) = delete;
    HostJournal& operator=(const HostJournal&) = delete;
    bool isOpen() const { return db_ != nullptr; }
    // How long a statement waits for another connection's lock before it fails (5 s).
    void setBusyTimeout(std::chrono::milliseconds timeout);

    // The new row's id; 0 when it could not be written. `trace` is the trace number a request
    // carried (0 for none): a restarted host restores each terminal's trace from it.
    [[nodiscard]] int64_t addMessage(const Message& message, int64_t trace = 0);
    // Of the terminal's sign-ins (900) or key-management frames, both directions, keeps the
    // newest `count` and forgets the others.
    void keepNewestOpenFrames(const std::string& port, int transType, const std::string& serial, size_t count);
    [[nodiscard]] int64_t addMovement(const Movement& movement);

    std::vector<Message> messages() const;
    // The message with that id (nullopt when there is none).
    [[nodiscard]] JournalRead<std::optional<Message>> message(int64_t id) const;
    std::vector<Message> messagesOfType(int transType, const std::string& direction = "in") const;
    std::vector<Movement> movements() const;
    // Sum of the card's movements in cents (debits less credits), or the failure to read them.
    [[nodiscard]] JournalRead<int64_t> debitOf(const std::string& card) const;
    // The same for the tests' and tours' money oracle: kUnreadable, which no card nets, when
    // the journal cannot be read.
    static constexpr int64_t kUnreadable = INT64_MIN;
    int64_t netDebit(const std::string& card) const;
    std::vector<Movement> movementsOf(const std::string& card) const;

    // Adds the trade, giving it its reference number and authorisation code; its id (0 when
    // it could not be written).
    [[nodiscard]] int64_t addTrade(Trade& trade);
    // Books a trade in one transaction: its row (reference number and authorisation code
    // given), the money it moves and the earlier trades it changes; all of it or nothing.
    // False when nothing was written.
    [[nodiscard]] bool book(Trade& trade, const std::vector<Movement>& movements, const std::vector<Trade>& changed);
    // Books a service trade in one transaction: its trade row, the money it moves and its
    // service row (which takes the trade's id); all of it or nothing.
    [[nodiscard]] bool book(Trade& trade, const std::vector<Movement>& movements, ServiceRow& service);
    // What booking a trade under its trace came to.
    enum class Booking { Booked, TraceBooked, Failed };
    // The two bookings above for a trade the terminal sent under its trace (above 0): nothing
    // is written when its terminal has a trade booked under that trace in its batch already,
    // which is decided in the transaction that books. A trade answered "96" was not processed
    // and leaves its trace free for the same request sent again.
    [[nodiscard]] Booking bookUnderTrace(Trade& trade, const std::vector<Movement>& movements,
                                         const std::vector<Trade>& changed);
    [[nodiscard]] Booking bookUnderTrace(Trade& trade, const std::vector<Movement>& movements, ServiceRow& service);
    // Every service row, oldest first.
    [[nodiscard]] JournalRead<std::vector<ServiceRow>> serviceRows() const;
    // Sets the status of the terminal's latest service row with that trace; false when there
    // is none.
    [[nodiscard]] bool setServiceStatus(const std::string& serial, int64_t trace, const std::string& status);
    // Sets the order of the service row booked with that trade; false when there is none.
    [[nodiscard]] bool setServiceOrder(int64_t tradeId, const std::string& order);
    // Books movements, trade changes and service rows' new status and order (found by their
    // trade id) without a new trade row (a reversal), all or nothing.
    [[nodiscard]] bool book(const std::vector<Movement>& movements, const std::vector<Trade>& changed,
                            const std::vector<ServiceRow>& services = {});
    // Remembers a reversal that named a trade of the terminal and batch by a trace no trade
    // had yet: the trade, should it come later, must not stand. False when it was not written.
    [[nodiscard]] bool noteReversalAhead(const std::string& serial, const std::string& batch, int64_t trace,
                                         int64_t messageId);
    // Whether a reversal named that trade of the terminal and batch before it came.
    [[nodiscard]] Ahead reversedAhead(const std::string& serial, const std::string& batch, int64_t trace) const;
    // The request of the reversal that named that trade before it came (nullopt when none did).
    [[nodiscard]] JournalRead<std::optional<int64_t>> reversalAheadOf(const std::string& serial,
                                                                      const std::string& batch, int64_t trace) const;
    // Keeps the block of traces a sign-in hands the terminal (after `before`, up to `last`), and
    // the block the signing-in phone held before it (`follows`, 0 for none): a phone's blocks
    // make one line, the traces it was handed.
    [[nodiscard]] bool noteTraceBlock(const std::string& serial, int64_t before, int64_t last, int64_t follows = 0);
    // The id of the latest block handed to the terminal that holds the trace (nullopt when none
    // does).
    [[nodiscard]] JournalRead<std::optional<int64_t>> traceBlockOf(const std::string& serial, int64_t trace) const;
    // The id of the terminal's block that ends at `last` (nullopt when none does).
    [[nodiscard]] JournalRead<std::optional<int64_t>> traceBlockEndingAt(const std::string& serial, int64_t last) const;
    // Whether block `earlier` is block `later` or lies on its line: handed to the phone that
    // held it, before it.
    [[nodiscard]] JournalRead<bool> blockLeadsTo(int64_t earlier, int64_t later) const;
    // Remembers a service query that found no trade of the terminal and batch by that trace:
    // the terminal was told it does not exist, so it must not be booked should it come later.
    [[nodiscard]] bool noteQueryMissed(const std::string& serial, const std::string& batch, int64_t trace,
                                       int64_t messageId);
    // Whether a query found nothing by that trade's trace before it came.
    [[nodiscard]] Ahead queryMissed(const std::string& serial, const std::string& batch, int64_t trace) const;
    // Writes the trade's state, refunded amount and TC.
    [[nodiscard]] bool updateTrade(const Trade& trade);
    // The movements a request booked.
    [[nodiscard]] JournalRead<std::vector<Movement>> movementsOfMessage(int64_t messageId) const;
    // The trade of that id (nullopt when there is none).
    [[nodiscard]] JournalRead<std::optional<Trade>> trade(int64_t id) const;
    // The terminal's latest trade of that batch with that trace number: a trace names a trade
    // only within its terminal's batch.
    [[nodiscard]] JournalRead<std::optional<Trade>> lookUpTrade(const std::string& serial, const std::string& batch,
                                                                int64_t trace) const;
    // The terminal's trade of that kind with that trace number and reference number, in
    // whichever batch it was booked (the reference number is given once per journal).
    [[nodiscard]] JournalRead<std::optional<Trade>> lookUpTrade(const std::string& serial, int transType, int64_t trace,
                                                                const std::string& reference) const;
    // For tests: the terminal's latest trade with that trace number in any batch; nullopt when
    // there is none or the journal cannot be read.
    std::optional<Trade> tradeByTrace(const std::string& serial, int64_t trace) const;
    [[nodiscard]] JournalRead<std::optional<Trade>> tradeByReference(const std::string& reference) const;
    // The approved offline record of that card with that record data.
    [[nodiscard]] JournalRead<std::optional<Trade>> offlineRecord(const std::string& card,
                                                                  const std::string& record) const;
    std::vector<Trade> trades() const;

    // Adds the record at the head or tail of its operator's list, unless the operator already
    // has one with its transNo (so seeding a kept journal again adds nothing); false then, or
    // when it could not be written.
    bool addListedRecord(const ListedRecord& record, ListPlace place);
    // The operator's records in list order.
    [[nodiscard]] JournalRead<std::vector<ListedRecord>> operatorRecords(const std::string& operatorName) const;
    // The same for tests: none when the journal cannot be read.
    std::vector<ListedRecord> listedRecords(const std::string& operatorName) const;
    // Writes the record's day and row.
    bool updateListedRecord(const ListedRecord& record);

    // The member system's index of the booked trades: which operator each belongs to and
    // whether its list shows it, kept beside the trades with day totals so that a page of an
    // operator's list, its count and its totals cost what the page holds, whatever the
    // journal's size.
    struct TradeTag {
        int64_t tradeId = 0;
        std::string operatorName;
        bool listed = false;
    };
    struct TradePage {
        std::vector<Trade> trades;
        int64_t count = 0;  // every listed trade of the operator in the window
    };
    // A kind of trade's count and amount in cents, and its latest booking time.
    struct KindTotal {
        int transType = 0;
        int64_t count = 0;
        int64_t amount = 0;
        std::string latest;
    };
    // The trades booked since the last one tagged, oldest first.
    [[nodiscard]] JournalRead<std::vector<Trade>> untaggedTrades() const;
    [[nodiscard]] bool tagTrades(const std::vector<TradeTag>& tags);
    // The operator's listed trades booked within [from, to] ("yyyy-MM-dd HH:mm:ss"), newest
    // first: `limit` of them from `offset`, with their count.
    [[nodiscard]] JournalRead<TradePage> operatorTrades(const std::string& operatorName, const std::string& from,
                                                        const std::string& to, int64_t offset, int64_t limit) const;
    // The operator's listed trades within [from, to] that were not reversed, by kind.
    [[nodiscard]] JournalRead<std::vector<KindTotal>> operatorTotals(const std::string& operatorName,
                                                                     const std::string& from,
                                                                     const std::string& to) const;
    // The service row booked with that trade (nullopt when there is none).
    [[nodiscard]] JournalRead<std::optional<ServiceRow>> serviceRowOf(int64_t tradeId) const;

    // What the member system keeps of an operator's changed password (a digest), beside its
    // records; nullopt when the operator's password never changed.
    [[nodiscard]] JournalRead<std::optional<std::string>> operatorSecret(const std::string& operatorName) const;
    bool setOperatorSecret(const std::string& operatorName, const std::string& secret);

    int64_t addSignature(const Signature& signature);
    // The terminal's latest signature sent with that trace number.
    std::optional<Signature> signature(const std::string& serial, int64_t trace) const;

    // Remembers the terminal's trace and batch (each kept when higher than the one remembered);
    // false when it was not written.
    [[nodiscard]] bool noteTerminal(const std::string& serial, int64_t trace, const std::string& batch);
    // Remembers the terminal's batch and the day it was opened; false when it was not written.
    [[nodiscard]] bool noteBatch(const std::string& serial, const std::string& batch, const std::string& day);
    // Every terminal's remembered state: the trace is the highest of what was noted, of the
    // trades booked for it and of the requests journaled from it.
    [[nodiscard]] JournalRead<std::vector<TerminalState>> terminalStates() const;

    // Which of a terminal's keys a note changes: the key exchange notes the master key, a
    // sign-in the work keys, each from its own look at the terminal; a note of one part keeps
    // the other as kept, so two notes at once never put back a key the other replaced.
    enum class KeyPart { All, Master, Work };
    // Keeps the terminal's keys (those of `part`; all of them for a terminal without a note)
    // in place of those kept before; false when they were not written.
    [[nodiscard]] bool noteKeys(const TerminalKeys& keys, KeyPart part = KeyPart::All);
    [[nodiscard]] JournalRead<std::vector<TerminalKeys>> terminalKeys() const;

    // Requests of the trade port whose MAC did not check out: counted, not kept.
    void countRefusedMac();
    int64_t refusedMacCount() const;
    // Frames that need no MAC (sign-ins, key-management frames) refused before they were known
    // good: counted, not kept.
    void countRefusedFrame();
    int64_t refusedFrameCount() const;

    void setPointHook(PointHook hook);

private:
    bool transaction(const std::function<bool()>& work);
    // A read through `statement` between the point hook's "reading-WHAT" and "read-WHAT"
    // (mutex_ held): every row, or the first, each made by `make`.
    template <class Make>
    auto readRows(const char* what, JournalStatement& statement, Make make) const;
    template <class Make>
    auto readFirst(const char* what, JournalStatement& statement, Make make) const;
    void reachRead(const char* prefix, const char* what) const;
    void countRefused(const char* kind);
    int64_t refusedCount(const char* kind) const;
    JournalRead<int64_t> listedCount(const std::string& operatorName, const std::string& from,
                                     const std::string& to) const;
    int64_t insertTrade(Trade& trade);
    Booking bookTrade(Trade& trade, bool onceByTrace, const std::vector<Movement>& movements,
                      const std::function<bool(const Trade&)>& rest);
    Booking bookService(Trade& trade, bool onceByTrace, const std::vector<Movement>& movements, ServiceRow& service);
    JournalRead<bool> hasTradeUnderTrace(const Trade& trade) const;
    bool writeTrades(const std::vector<Trade>& changed);
    int64_t insertMovement(const Movement& movement);
    bool writeTrade(const Trade& trade);
    bool insertServiceRow(const ServiceRow& row);
    bool writeServiceRow(const ServiceRow& row);
    bool updateLatestServiceRow(const char* column, const std::string& serial, int64_t trace, const std::string& value);
    JournalRead<std::vector<Trade>> queryTrades(const char* what, const std::string& where,
                                                const std::vector<std::string>& values) const;
    JournalRead<std::optional<Trade>> firstTrade(const char* what, const std::string& where,
                                                 const std::vector<std::string>& values) const;
    std::vector<Message> queryMessages(const char* sql, std::optional<int> transType,
                                       const std::string& direction) const;

    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    PointHook pointHook_;
};

}  // namespace sim
