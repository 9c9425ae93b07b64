// test-labels: threads
// Offline contactless records against the emulated reader and the payment host: the newest
// record uploaded and deleted by the sale's child, a reader that cannot count or read its
// records, and the silent run over every record (all accepted, or stopped by a decline).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/Paths.h"
#include "reader/command/ReaderManager.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadAllTrade.h"
#include "trade/engine/QPbocUploadAllTradeByTips.h"
#include "trade/engine/QPbocUploadLastTrade.h"
#include "trade/engine/RefusedQPbocRecords.h"

using sim::CommandFault;
using sim::CommandTarget;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kQPbocUploadLastTradeCard = "6222021234567890128";
// This byte goes with one of the three below to pick out a reader command. For reading and
// deleting, the command's p2 then carries the number of the record.
constexpr uint8_t kQPbocUploadLastTradeEmv = 0x81;
constexpr uint8_t kReadRecord = 0x21;
constexpr uint8_t kDeleteRecord = 0x22;
constexpr uint8_t kRecordCount = 0x23;

std::string qPbocUploadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both sides of a hex comparison pass through here, so the case of the digits does not matter. The
// lambda takes unsigned char because std::toupper is undefined for negative values.
std::string qPbocUploadLastTradeUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The silent run with a hook before each record it reads.
class HookedUploadAll : public pos::QPbocUploadAllTrade {
public:
    static std::shared_ptr<HookedUploadAll> make() { return std::shared_ptr<HookedUploadAll>(new HookedUploadAll()); }
    std::function<void(int)> beforeRead;  // with the number of the read, from 1

    void readCurrentRecord() override {
        // A call made with the index already past totalCount reads nothing, so it neither counts
        // nor runs the hook. The hook runs before the base class reads, so a host answer it
        // scripts meets the upload of that very record.
        if (currentUploadRecordIndex <= totalCount && beforeRead) beforeRead(++reads_);
        QPbocUploadAllTrade::readCurrentRecord();
    }

protected:
    // The location step is replaced by its completion alone. That is queued on the main queue and
    // not called inline, so the trade goes on only after this call has returned.
    void uploadLocation(const std::string&, const std::string&, std::function<void()> done) override {
        platform::DispatchQueue::main()->async(std::move(done));
    }

private:
    int reads_ = 0;
};

// The upload screen: what it was told, in order.
class RecordScreen : public pos::GetQPbocRecordDelegate {
public:
    // Starting at -1 keeps "never told" apart from a reported count of 0.
    std::atomic<int> count{-1};
    // The flags are atomic and are set after the vector they announce has been filled. A test must
    // wait for the flag before it reads that vector.
    std::atomic<bool> listed{false};
    std::atomic<bool> ended{false};
    std::vector<pos::KLC_QPOBCReadRecord> listedRecords;
    std::vector<pos::KLC_QPOBCReadRecord> leftRecords;
    int oneByOne = 0;

    void onGetQPbocRecordCount(int32_t n) override { count = n; }
    void onGetAQPbocRecord(const pos::KLC_QPOBCReadRecord&) override { ++oneByOne; }
    void onGetQPbocRecordComplete(const std::vector<pos::KLC_QPOBCReadRecord>& records) override {
        listedRecords = records;
        listed = true;
    }
    void onUploadFailedWithQPbocRecords(const std::vector<pos::KLC_QPOBCReadRecord>& records) override {
        leftRecords = records;
        ended = true;
    }
};

// The run with a screen, with the location step cut short in the same way as in HookedUploadAll.
class ScreenUpload : public pos::QPbocUploadAllTradeByTips {
public:
    static std::shared_ptr<ScreenUpload> make() { return std::shared_ptr<ScreenUpload>(new ScreenUpload()); }

protected:
    void uploadLocation(const std::string&, const std::string&, std::function<void()> done) override {
        platform::DispatchQueue::main()->async(std::move(done));
    }
};

}  // namespace

class QPbocUploadLastTradeTest : public trade_test::SignedInSuite {
protected:
    // The trade is run by itself here, without a sale as its parent, so the reader and the
    // hardware serial are set by hand.
    std::shared_ptr<pos::QPbocUploadLastTrade> makeLast() {
        auto trade = pos::QPbocUploadLastTrade::make();
        configure(*trade);
        trade->reader = pos::ReaderManager::sharedInstance();
        trade->hardSN = "HW0000000001";
        trade->businessCode = "0000000001";
        return trade;
    }

    // Returns the record numbers in the order the commands were sent, so a test can check both
    // which records were touched and in what sequence.
    std::vector<uint8_t> indexesOf(uint8_t p1) const {
        std::vector<uint8_t> indexes;
        for (const auto& command : reader->commandsOf(kQPbocUploadLastTradeEmv, p1)) indexes.push_back(command.p2);
        return indexes;
    }

    // The bytes come in the reader's own order, newest first: element 0 is the record the reader
    // knows as number 1.
    std::vector<platform::Bytes> storedRecords() const {
        std::vector<platform::Bytes> records;
        for (const auto& record : reader->offlineRecords()) records.push_back(record.record);
        return records;
    }
};

// The loaded records grow by 1.00 from the oldest: with three of them the newest is for 3.00,
// hence the amount "000000000300" here and a net debit of 300 once only that record is booked.
TEST_F(QPbocUploadLastTradeTest, NewestRecordIsUploadedAndThatRecordIsDeleted) {
    reader->loadOfflineRecords(3);
    const auto before = storedRecords();
    const Report report = run(makeLast());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_EQ(report.result.transactionType, 920);
    EXPECT_EQ(report.result.transactionTypeName, "非接交易上送");
    const auto uploads = requestsOfType(920);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(qPbocUploadLastTradeUpper(uploads[0]["EMVTC"].get<std::string>()), qPbocUploadLastTradeUpper(pos::StringUtil::nsdata2HexStr(before[0])));
    EXPECT_EQ(uploads[0]["EMVTCLen"], before[0].size());
    EXPECT_EQ(uploads[0]["amount"], "000000000300");
    EXPECT_EQ(uploads[0]["pan"], kQPbocUploadLastTradeCard);
    EXPECT_EQ(uploads[0]["pos_date"].get<std::string>().size(), 8u);
    // The record that leaves the reader is the one that was read.
    EXPECT_EQ(indexesOf(kReadRecord), std::vector<uint8_t>{1});
    EXPECT_EQ(indexesOf(kDeleteRecord), std::vector<uint8_t>{1});
    // Only the first element, the newest, is gone; the two older records keep their order.
    EXPECT_EQ(storedRecords(), std::vector<platform::Bytes>(before.begin() + 1, before.end()));
    // The app's own count must follow the deletion on the reader: 3 - 1 = 2.
    EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), 2);
    EXPECT_EQ(host.journal().netDebit(kQPbocUploadLastTradeCard), 300);
}

TEST_F(QPbocUploadLastTradeTest, ReaderThatCannotCountOrReadItsRecordsEndsTheTradeWithFF34) {
    reader->loadOfflineRecords(1);
    // The first round stops at the count. The second gets past it and stops at the read. Neither
    // uploads or deletes anything, so the one record loaded above serves both rounds.
    for (uint8_t command : {kRecordCount, kReadRecord}) {
        reader->addFault(CommandFault::Refusal, CommandTarget{kQPbocUploadLastTradeEmv, command, 1});
        const Report report = run(makeLast(), 120);
        EXPECT_FALSE(report.success) << int(command);
        EXPECT_EQ(report.result.returnCode, "FF34") << int(command);
        EXPECT_EQ(report.result.resultDescription, "查询末笔流水失败[FF34]");
        EXPECT_TRUE(requestsOfType(920).empty());
        EXPECT_EQ(reader->offlineRecords().size(), 1u);
    }
}

TEST_F(QPbocUploadLastTradeTest, DeclinedRecordStaysOnTheReaderAndIsStillReportedAsAnAnswer) {
    reader->loadOfflineRecords(1);
    host.tradeService().scripts().declineNext(920, "05");
    const Report report = run(makeLast());
    // For this trade a decline is still a completed exchange: it reports success with the host's
    // code in the result. The silent run over all records reports the same "05" as a failure.
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.returnCode, "05");
    EXPECT_TRUE(indexesOf(kDeleteRecord).empty());
    EXPECT_EQ(reader->offlineRecords().size(), 1u);
    // Nothing was deleted, so the count stays at 1 as well.
    EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), 1);
}

class QPbocUploadAllTradeTest : public QPbocUploadLastTradeTest {
protected:
    std::shared_ptr<HookedUploadAll> makeAll() {
        auto trade = HookedUploadAll::make();
        configure(*trade);
        trade->businessCode = "0000000001";
        return trade;
    }
};

TEST_F(QPbocUploadAllTradeTest, SilentRunUploadsEveryRecordAndEmptiesTheReader) {
    reader->loadOfflineRecords(3);
    const auto before = storedRecords();
    const Report report = run(makeAll());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_EQ(report.result.transactionType, 920);
    const auto uploads = requestsOfType(920);
    ASSERT_EQ(uploads.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(qPbocUploadLastTradeUpper(uploads[i]["EMVTC"].get<std::string>()), qPbocUploadLastTradeUpper(pos::StringUtil::nsdata2HexStr(before[i]))) << i;
    // Number 1 is read each time because deleting it makes the next newest record number 1.
    // Counting upwards after each deletion would skip records.
    EXPECT_EQ(indexesOf(kReadRecord), (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(indexesOf(kDeleteRecord), (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_TRUE(reader->offlineRecords().empty());
    EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), 0);
    // The three records are for 3.00, 2.00 and 1.00, so 300 + 200 + 100 = 600.
    EXPECT_EQ(host.journal().netDebit(kQPbocUploadLastTradeCard), 600);
}

// No records are loaded, so the run must end with "00" without a single read or upload.
TEST_F(QPbocUploadAllTradeTest, SilentRunWithoutRecordsCompletesAtOnce) {
    const Report report = run(makeAll());
    ASSERT_TRUE(report.success);
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_TRUE(indexesOf(kReadRecord).empty());
    EXPECT_TRUE(requestsOfType(920).empty());
}

TEST_F(QPbocUploadAllTradeTest, DeclineOfTheSecondRecordStopsTheRunAndLeavesTheRest) {
    reader->loadOfflineRecords(3);
    const auto before = storedRecords();
    auto trade = makeAll();
    trade->beforeRead = [this](int read) {
        // The decline is scripted at the second read because declineNext applies to the next 920
        // request. Scripted before the run, it would hit the first record instead.
        if (read == 2) host.tradeService().scripts().declineNext(920, "05");
    };
    const Report report = run(trade);

    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, "05");
    EXPECT_EQ(requestsOfType(920).size(), 2u) << "the third record is not tried";
    // The first record was accepted and deleted. The declined second and the untried third remain.
    EXPECT_EQ(storedRecords(), std::vector<platform::Bytes>(before.begin() + 1, before.end()));
    EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), 2);
    // Only the newest record, for 3.00, was booked.
    EXPECT_EQ(host.journal().netDebit(kQPbocUploadLastTradeCard), 300);
}

TEST_F(QPbocUploadAllTradeTest, ScreenRunListsFromTheOldestAndUploadsFromTheNewest) {
    reader->loadOfflineRecords(3);
    const auto before = storedRecords();
    auto trade = ScreenUpload::make();
    configure(*trade);
    trade->businessCode = "0000000001";
    auto recordScreen = std::make_shared<RecordScreen>();
    trade->getQPbocRecordDelegate = recordScreen;
    // The callbacks hold the progress list and the log through shared pointers, so they stay valid
    // even if a failed assertion leaves the test body while the trade is still alive.
    auto progress = std::make_shared<std::vector<std::string>>();
    trade->onTradeProgress = [progress](const std::string& text) { progress->push_back(text); };
    auto log = std::make_shared<trade_test::ReportLog>();
    trade->onTradeSuccess = [log](const pos::TradeResult& r) { log->add(true, r); };
    trade->onTradeFailed = [log](const pos::TradeResult& r) { log->add(false, r); };

    trade->start();
    ASSERT_TRUE(trade_test::runUntil([&] { return recordScreen->listed.load(); }));
    EXPECT_EQ(recordScreen->count, 3);
    EXPECT_EQ(recordScreen->oneByOne, 3);
    // Number 3 is the oldest of three, so listing counts down. Nothing is deleted while listing,
    // so the numbers do not shift, unlike in the upload that follows.
    EXPECT_EQ(indexesOf(kReadRecord), (std::vector<uint8_t>{3, 2, 1}));
    ASSERT_EQ(recordScreen->listedRecords.size(), 3u);
    // The list runs from the oldest and `before` from the newest, so the two mirror each other:
    // listed record 0 is before[2], and record 2 is before[0].
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(recordScreen->listedRecords[i].record, before[2 - i]) << i;
    EXPECT_EQ(log->count(), 0u) << "the trade rests until the operator asks";

    // The upload is started from the main queue, as a tap on the screen would start it, and not
    // from the test body.
    platform::DispatchQueue::main()->async([trade] { trade->startUpload(); });
    // The trade's result and the screen's closing call are two separate reports, so both are
    // awaited before either is checked.
    ASSERT_TRUE(trade_test::runUntil([&] { return log->count() > 0 && recordScreen->ended.load(); }));
    const Report report = log->last();
    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    // The closing call comes after a full success too, and then its list of records left over is
    // empty.
    EXPECT_TRUE(recordScreen->leftRecords.empty());
    const auto uploads = requestsOfType(920);
    ASSERT_EQ(uploads.size(), 3u);
    // Uploading goes from the newest, the reverse of the listing, so here uploads and `before` run
    // in the same order.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(qPbocUploadLastTradeUpper(uploads[i]["EMVTC"].get<std::string>()), qPbocUploadLastTradeUpper(pos::StringUtil::nsdata2HexStr(before[i]))) << i;
    EXPECT_EQ(indexesOf(kDeleteRecord), (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_TRUE(reader->offlineRecords().empty());
    // The numbers in these texts count the steps and are not the reader's record numbers: the
    // first text of the listing belongs to reading number 3.
    const std::vector<std::string> expected = {"获取第1条脱机流水", "获取第2条脱机流水", "获取第3条脱机流水",
                                               "开始上送非接流水",  "上送第1条脱机流水", "上送第2条脱机流水",
                                               "上送第3条脱机流水"};
    // Other progress texts may come in between and are left out. Only the numbered ones and the
    // start of the upload are compared, in order.
    std::vector<std::string> counted;
    for (const auto& text : *progress)
        if (text.find("第") != std::string::npos || text == "开始上送非接流水") counted.push_back(text);
    EXPECT_EQ(counted, expected);
}

TEST_F(QPbocUploadAllTradeTest, ScreenRunStoppedByADeclineHandsBackTheRecordsNotUploaded) {
    reader->loadOfflineRecords(2);
    const auto before = storedRecords();
    auto trade = ScreenUpload::make();
    configure(*trade);
    auto recordScreen = std::make_shared<RecordScreen>();
    trade->getQPbocRecordDelegate = recordScreen;
    auto log = std::make_shared<trade_test::ReportLog>();
    trade->onTradeSuccess = [log](const pos::TradeResult& r) { log->add(true, r); };
    trade->onTradeFailed = [log](const pos::TradeResult& r) { log->add(false, r); };
    trade->start();
    ASSERT_TRUE(trade_test::runUntil([&] { return recordScreen->listed.load(); }));

    // The decline is scripted once the listing is done and before the upload starts, so it meets
    // the first upload.
    host.tradeService().scripts().declineNext(920, "05");
    platform::DispatchQueue::main()->async([trade] { trade->startUpload(); });
    ASSERT_TRUE(trade_test::runUntil([&] { return log->count() > 0 && recordScreen->ended.load(); }));
    EXPECT_FALSE(log->last().success);
    EXPECT_EQ(log->last().result.returnCode, "05");
    // The declined record counts as not uploaded, so both are handed back: the declined one and
    // the one never tried.
    ASSERT_EQ(recordScreen->leftRecords.size(), 2u);
    EXPECT_EQ(storedRecords(), before);
}

// A record the host refuses for good (card lost, expired, short) is sent once: it leaves the
// reader, kept as refused with the host's code, and the run goes on; the next run sends
// nothing. One refused for a reason that may pass stops the run and stays to be sent again.
TEST_F(QPbocUploadAllTradeTest, RecordRefusedForGoodIsSentOnceAndKeptAsRefused) {
    const struct {
        const char* code;
        bool forGood;
    } cases[] = {{"14", true}, {"41", true},  {"43", true},  {"51", true},
                 {"54", true}, {"91", false}, {"96", false}, {"05", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The refused list is kept in the settings and outlives a run, so it is cleared for each
        // case. Otherwise the size of 1 checked below would hold only for the first refusal.
        platform::UserDefaults::standard().remove(pos::RefusedQPbocRecords::kKey);
        reader->loadOfflineRecords(2);
        const auto before = storedRecords();  // the latest first
        // Requests and bookings add up over the cases, so each case measures from its own starting
        // point.
        const size_t sent = requestsOfType(920).size();
        const int64_t debit = host.journal().netDebit(kQPbocUploadLastTradeCard);
        // The next upload is the newer of the two records, for 2.00. The older one, for 1.00, gets
        // the host's ordinary answer.
        host.tradeService().scripts().declineNext(920, c.code);

        const Report first = run(makeAll());

        EXPECT_EQ(first.success, c.forGood);
        const auto refused = pos::RefusedQPbocRecords::all();
        if (c.forGood) {
            // Two requests: the refused record and, since the run goes on, the older one after it.
            EXPECT_EQ(requestsOfType(920).size(), sent + 2);
            EXPECT_TRUE(reader->offlineRecords().empty());
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].code, c.code);
            EXPECT_EQ(refused[0].record.record, std::nullopt) << "the record's bytes hold its track";
            EXPECT_EQ(refused[0].record.pan, "622202*********0128");
            EXPECT_EQ(refused[0].record.amount, "000000000200");
        } else {
            EXPECT_EQ(first.result.returnCode, c.code);
            // One request only: the run stops at the refused record and does not try the older
            // one.
            EXPECT_EQ(requestsOfType(920).size(), sent + 1);
            EXPECT_EQ(storedRecords(), before);
            EXPECT_TRUE(refused.empty());
        }

        const Report second = run(makeAll());

        EXPECT_TRUE(second.success) << second.result.returnCode.value_or("");
        // Refused for good: nothing more is sent; else both go up now, the refused one again.
        EXPECT_EQ(requestsOfType(920).size(), sent + (c.forGood ? 2 : 3));
        EXPECT_TRUE(reader->offlineRecords().empty());
        // A record refused for good is never booked, which leaves the older one's 100. In the
        // other cases the second run books both: 200 + 100 = 300.
        EXPECT_EQ(host.journal().netDebit(kQPbocUploadLastTradeCard) - debit, c.forGood ? 100 : 300);
        EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), 0);
    }
}

// The 10.00 card tapped for 10.00 while the host cannot book the record ("96"), then swiped
// for 10.00, which the host books: the record it gets next is short ("51") against the real
// host and card table. Sent once by the background run, kept as refused, never sent again.
TEST_F(QPbocUploadAllTradeTest, TapThenSwipeOfTheWholeBalanceLeavesTheTapRefusedNotResent) {
    const sim::TestCard& card = sim::TestCards::lowBalance();
    // Sells the whole 10.00 with the card presented as given. The card and the PIN are set up
    // before the trade runs, so they are already there when it asks for them.
    const auto sell = [&](sim::ReaderCard presented) {
        reader->presentCard(presented);
        reader->typePin(card.pin);
        auto sale = Offline<pos::ConsumeTrade>::make();
        configure(*sale);
        sale->amount = "10.00";
        sale->businessCode = "0000000001";
        return run(sale);
    };
    // The script has to be in place before the tap, because the sale uploads its own record as it
    // goes. That upload fails, yet the sale succeeds and its record stays on the reader.
    host.tradeService().scripts().declineNext(920, "96");
    ASSERT_TRUE(sell(sim::ReaderCard::contactless(card)).success);
    ASSERT_EQ(reader->offlineRecords().size(), 1u);
    ASSERT_TRUE(sell(sim::ReaderCard::stripe(card)).success);
    // The amount is in cents: 1000 is the swipe alone. The tap is not booked yet, and the card has
    // nothing left to cover it.
    ASSERT_EQ(host.journal().netDebit(card.pan), 1000);

    EXPECT_TRUE(run(makeAll()).success);
    // The second run must find nothing to send. If the refused record were still on the reader, a
    // third 920 request would show up below.
    EXPECT_TRUE(run(makeAll()).success);

    const auto uploads = requestsOfType(920);
    ASSERT_EQ(uploads.size(), 2u) << "the sale's own upload, then the background run's once";
    const auto answers = host.journal().messagesOfType(920, "out");
    ASSERT_EQ(answers.size(), 2u);
    // answers[0] is the "96" given to the sale's own upload; answers[1] is the one the background
    // run got.
    EXPECT_EQ(answers[1].returnCode, "51");
    EXPECT_TRUE(reader->offlineRecords().empty());
    const auto refused = pos::RefusedQPbocRecords::all();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, "51");
    EXPECT_EQ(refused[0].record.pan, pos::Algorithm::maskPan(card.pan)) << "kept as the screen shows it";
    EXPECT_EQ(host.journal().netDebit(card.pan), 1000);
}

// Every file under the home that holds the card's number, as text or as the packed digits of
// its record (track 2 begins with them).
std::vector<std::filesystem::path> qPbocUploadFilesHoldingCard(const std::string& pan) {
    // Two digits go into a byte, so an odd last digit is dropped: of 19 digits the first 18 make 9
    // bytes. If the conversion failed, the empty pattern would match every file, and the caller's
    // check for an empty list would fail instead of passing unnoticed.
    const platform::Bytes packedDigits =
        pos::StringUtil::hexStr2NSData(pan.substr(0, pan.size() / 2 * 2)).value_or(platform::Bytes{});
    const std::string packed(packedDigits.begin(), packedDigits.end());
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::Paths::home(), error)) {
        // is_regular_file follows links, so links are ruled out separately and only files really
        // lying under the home are read.
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.find(pan) != std::string::npos || bytes.find(packed) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// A record the host refused for good, or one an earlier release kept with its card number and
// record bytes (rewritten at the start), then a start that finds the settings damaged and keeps
// them aside: the screen still shows the masked number, and no file the app wrote holds the
// card number or its track, in the settings, their journal or the copy kept aside.
TEST_F(QPbocUploadAllTradeTest, NoFileHoldsTheCardOfARefusedRecord) {
    const std::string track2 = kQPbocUploadLastTradeCard + "D30122010000000000";
    // The record carries the card number twice, under tag 5A and at the start of track 2 under tag
    // 57. The lengths fit the data: 19 digits and a filling F make 20 hex digits, 0A bytes; track
    // 2 has 37 and an F, 38 hex digits, 13 bytes in hex.
    const platform::Json earlierRelease = platform::Json::array(
        {{{"record", "9F02060000000001005A0A" + kQPbocUploadLastTradeCard + "F5713" + track2 + "F"},
          {"amount", "000000000100"},
          {"pan", kQPbocUploadLastTradeCard},
          {"panSn", "01"},
          {"time", "101010"},
          {"date", "261216"},
          {"code", "51"}}});
    // Copies an earlier run of this binary kept aside in the same home are not this run's.
    auto& defaults = platform::UserDefaults::standard();
    for (const auto& entry : std::filesystem::directory_iterator(defaults.file().parent_path())) {
        if (entry.path().filename().string().find(platform::UserDefaults::kAsideMark) != std::string::npos)
            std::filesystem::remove(entry.path());
    }
    // Both rounds must end in the same stored entry, so the earlier release's record has the
    // amount and code that the fresh refusal produces: 1.00 and "51".
    for (const bool keptEarlier : {false, true}) {
        SCOPED_TRACE(keptEarlier ? "kept by an earlier release" : "refused now");
        defaults.remove(pos::RefusedQPbocRecords::kKey);
        if (keptEarlier) {
            // The old entry is written in full first, so the card number does pass through the
            // settings. dropCardData then has to clear it from everything that was written.
            defaults.setValue(pos::RefusedQPbocRecords::kKey, earlierRelease);
            ASSERT_TRUE(pos::RefusedQPbocRecords::dropCardData());
        } else {
            reader->loadOfflineRecords(1);
            host.tradeService().scripts().declineNext(920, "51");
            ASSERT_TRUE(run(makeAll()).success);
        }
        const auto refused = pos::RefusedQPbocRecords::all();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].record.pan, "622202*********0128");
        EXPECT_EQ(refused[0].record.amount, "000000000100");
        EXPECT_EQ(refused[0].code, "51");

        // Cutting the last three bytes leaves the settings file incomplete, and reload then reads
        // it as the next start would. The file must hold at least three bytes, which the refused
        // entry just stored ensures.
        std::string damaged = qPbocUploadFileBytes(defaults.file());
        damaged.resize(damaged.size() - 3);
        std::ofstream(defaults.file(), std::ios::binary | std::ios::trunc) << damaged;
        defaults.reload();
        ASSERT_TRUE(defaults.has(platform::UserDefaults::kSetAsideKey)) << "the damaged start kept a copy";
        // The scan covers the whole home, so it takes in the shortened settings, their journal and
        // the copy just set aside.
        EXPECT_EQ(qPbocUploadFilesHoldingCard(kQPbocUploadLastTradeCard), std::vector<std::filesystem::path>{});
        // The mark is removed so that the next round's check for it can only be met by that
        // round's own damaged start.
        defaults.remove(platform::UserDefaults::kSetAsideKey);
    }
}
