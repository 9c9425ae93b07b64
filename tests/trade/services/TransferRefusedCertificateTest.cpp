// A chip transfer sends its certificate up after the host's answer, as a chip sale does, and
// like a sale it sends none when the host refused it as a duplicate trace ("94"): the upload
// names its trade by trace, so it would land on the transfer booked under that trace. The host's
// journal of certificate uploads (907) is the oracle.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/UserDefaults.h"
#include "tests/trade/services/support/ServiceSuite.h"

using trade_test::Report;

namespace {

constexpr int kCertificateUpload = 907;

class TransferRefusedCertificateTest : public service_test::ServiceSuite {
protected:
    // A transfer of `yuan` from the normal card inserted as a chip.
    Report chipTransfer(const std::string& yuan) {
        auto trade = privateTransfer(yuan);
        trade->transferInCardNO = kPayee;
        handler->presentCard(sim::ReaderCard::chip());
        EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
        handler->typePin(kPin);
        return run(trade);
    }
    size_t uploads() const { return host->journal().messagesOfType(kCertificateUpload).size(); }
};

TEST_F(TransferRefusedCertificateTest, AChipTransferRefusedAsADuplicateTraceUploadsNoCertificate) {
    const Report booked = chipTransfer("12.34");
    ASSERT_EQ(booked.result.returnCode, "00");
    ASSERT_EQ(uploads(), 1u) << "the approved chip transfer sends its certificate up";
    const auto bookedBefore = hostTrade(booked.result.traceNumber);
    ASSERT_TRUE(bookedBefore);
    const int64_t debit = host->journal().netDebit(kPayer);

    platform::UserDefaults::standard().setInteger("traceNO", booked.result.traceNumber - 1);
    const Report refused = chipTransfer("5.00");

    EXPECT_EQ(refused.result.returnCode, pos::PrivateTransferTrade::kHostDuplicateTrace);
    EXPECT_EQ(refused.result.traceNumber, booked.result.traceNumber);
    EXPECT_EQ(uploads(), 1u) << "no certificate upload for the refused transfer";
    const auto bookedAfter = hostTrade(booked.result.traceNumber);
    ASSERT_TRUE(bookedAfter);
    EXPECT_EQ(bookedAfter->tc, bookedBefore->tc) << "the booked transfer keeps its own certificate";
    EXPECT_EQ(host->journal().netDebit(kPayer), debit) << "the refused transfer moved nothing";
}

}  // namespace
