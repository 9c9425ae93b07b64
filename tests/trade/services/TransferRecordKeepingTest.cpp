// A transfer leaves only once its record is kept: with the records file held by another
// connection, garbled, or on a full folder when the record is written, each transfer is either
// recorded and sent, or refused before anything is sent. The host's journal tells what moved.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/TradeError.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileText.h"
#include "tests/support/TransferRecordsHold.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/ReceiptSMSDelegate.h"

using trade_test::Report;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `atReceipt` when the receipt prompt comes, then answers it: the record is written right
// after the answer, so what `atReceipt` sets up meets the write.
class ReceiptThen : public pos::ReceiptSMSDelegate {
public:
    explicit ReceiptThen(std::function<void()> atReceipt) : atReceipt_(std::move(atReceipt)) {}
    void tradeRequestReceiptSMS(const std::shared_ptr<pos::TradeProcessDelegate>&,
                                const std::shared_ptr<pos::ReceiptSMSCompleteDelegate>& receiver) override {
        atReceipt_();
        receiver->didReceiptSMS(std::nullopt);
    }

private:
    std::function<void()> atReceipt_;
};

// Everything past the file's 100-byte header is overwritten: it still opens as a database.
void garblePastHeader(const fs::path& path) {
    std::string text = test::fileText(path);
    ASSERT_GT(text.size(), 100u);
    for (size_t at = 100; at < text.size(); ++at) text[at] = static_cast<char>((at * 37) & 0xff);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

class TransferRecordKeepingTest : public service_test::ServiceSuite {
protected:
    void SetUp() override {
        ServiceSuite::SetUp();
        removeAside();
    }
    void TearDown() override {
        removeAside();
        ServiceSuite::TearDown();
    }

    static std::vector<fs::path> asideFiles() {
        const auto store = pos::TransferRecordStore::databasePath();
        const std::string prefix = store.filename().string() + pos::TransferRecordStore::kAsideMark;
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(store.parent_path(), error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
        }
        return found;
    }
    static void removeAside() {
        std::error_code error;
        for (const auto& file : asideFiles()) fs::remove(file, error);
    }

    // A record of an earlier transfer, written as the app writes it.
    static void keepEarlierTransfer() {
        const platform::Json earlier = {
            {"trace", 7},         {"trans_type", 914},        {"pan", "6222021234567890128"}, {"holder_id", "1101"},
            {"account2", "6222"}, {"amount", "000000000500"}, {"pos_date", "20261213"},       {"pos_time", "101010"}};
        ASSERT_TRUE(pos::TransferRecordStore::write(earlier));
    }
};

// Another program holding the records file: past the bound the transfer is refused before
// anything leaves, the file and its earlier record untouched; a hold released within the
// bound only delays the transfer. A full folder is refused in the same way; neither is taken
// for damage. A file garbled past its header is kept aside, the transfer recorded in a new one
// and sent, and the operator told. The card-to-account transfer takes the same road.
TEST_F(TransferRecordKeepingTest, ATransferIsRecordedAndSentOrRefusedAndNeverSent) {
    std::unique_ptr<test::TransferRecordsHold> hold;
    std::optional<test::FileSizeLimit> fullFolder;
    std::thread releaser;
    const auto takeHold = [&] {
        hold = std::make_unique<test::TransferRecordsHold>();
        ASSERT_TRUE(hold->held());
    };
    struct Case {
        const char* name;
        bool corporate;
        std::chrono::milliseconds bound;
        std::function<void()> before;
        std::function<void()> atReceipt;
        bool sent;
        bool setAside;
    };
    const std::vector<Case> cases = {
        {"held past the bound", false, 100ms, [] {}, takeHold, false, false},
        {"held past the bound, card to account", true, 100ms, [] {}, takeHold, false, false},
        {"held within the bound", false, 30s, [] {},
         [&] {
             takeHold();
             releaser = std::thread([&hold] {
                 std::this_thread::sleep_for(200ms);
                 hold.reset();
             });
         },
         true, false},
        {"full folder", false, pos::TransferRecordStore::kBusyBound, [] {},
         [&] { ASSERT_TRUE(fullFolder.emplace(0).active()); }, false, false},
        {"garbled past its header", false, pos::TransferRecordStore::kBusyBound,
         [] { garblePastHeader(pos::TransferRecordStore::databasePath()); }, [] {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(pos::TransferRecordStore::databasePath(), ignored);
        removeAside();
        keepEarlierTransfer();
        c.before();
        const std::string fileBefore = test::fileText(pos::TransferRecordStore::databasePath());
        const int64_t debitBefore = host->journal().netDebit(kPayer);
        const int kind = c.corporate ? 923 : 914;
        const size_t requestsBefore = requestsOfType(kind).size();

        std::shared_ptr<pos::PrivateTransferTrade> trade;
        if (c.corporate) {
            trade = publicTransfer("12.34");
        } else {
            trade = privateTransfer("12.34");
            trade->transferInCardNO = kPayee;
        }
        trade->recordBusyBound = c.bound;
        const auto receipt = std::make_shared<ReceiptThen>(c.atReceipt);
        trade->receiptDelegate = receipt;
        const Report report = transferBySwipe(trade);
        if (releaser.joinable()) releaser.join();
        hold.reset();
        fullFolder.reset();

        const auto records = pos::TransferRecordStore::read().value();
        const std::string description = report.result.resultDescription.value_or("");
        if (c.sent) {
            ASSERT_TRUE(report.success) << description;
            EXPECT_EQ(report.result.returnCode, "00");
            EXPECT_EQ(requestsOfType(kind).size(), requestsBefore + 1);
            EXPECT_EQ(host->journal().netDebit(kPayer) - debitBefore, 1234);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.back().transNO, std::to_string(report.result.traceNumber));
            EXPECT_EQ(records.size(), c.setAside ? 1u : 2u);
        } else {
            EXPECT_FALSE(report.success);
            EXPECT_EQ(report.result.returnCode, pos::PrivateTransferTrade::kCodeRecordNotKept);
            EXPECT_EQ(description, pos::TradeError::getTradeErrorDesc(pos::PrivateTransferTrade::kCodeRecordNotKept));
            EXPECT_EQ(requestsOfType(kind).size(), requestsBefore) << "nothing reached the host";
            EXPECT_EQ(host->journal().netDebit(kPayer), debitBefore);
            ASSERT_EQ(records.size(), 1u) << "the earlier record stays";
            EXPECT_EQ(records[0].transNO, "7");
        }
        const auto aside = asideFiles();
        if (c.setAside) {
            EXPECT_TRUE(description.ends_with(pos::PrivateTransferTrade::kRecordsSetAside)) << description;
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(test::fileText(aside[0]), fileBefore) << "kept aside as it was found";
        } else {
            EXPECT_EQ(description.find(pos::PrivateTransferTrade::kRecordsSetAside), std::string::npos);
            EXPECT_TRUE(aside.empty()) << "a moment's failure is no damage";
        }
    }
}
