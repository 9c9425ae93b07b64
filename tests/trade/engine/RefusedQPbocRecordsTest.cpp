// The line between an offline record's refusals: the five that refuse it for good (the record
// leaves the reader, kept as refused) and every other code the host gives, which may pass
// another time (the record stays to be sent again).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/ServerCode.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/RefusedQPbocRecords.h"

using pos::RefusedQPbocRecords;

namespace {

// Invalid card number, lost card, stolen card (kept by the acquirer), short of funds, expired.
const std::set<std::string> kForGood = {"14", "41", "43", "51", "54"};

}  // namespace

TEST(RefusedQPbocRecordsTest, EveryHostCodeFallsOnItsSide) {
    const auto table = pos::ServerCode::sharedInstance()->serverCode();
    for (const auto& code : kForGood) ASSERT_TRUE(table.count(code)) << code << " is a host code";
    for (const auto& [code, text] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RefusedQPbocRecords::refusesForGood(code), kForGood.count(code) == 1);
    }
}

// Codes that may pass although their words sound final, and answers outside the table.
TEST(RefusedQPbocRecordsTest, OnlyTheExactCodeRefusesForGood) {
    for (const char* code : {"91", "96", "05", "04", "07", "33", "00", "", "4", "143", " 51", "51 ", "A0", "FFFF"}) {
        EXPECT_FALSE(RefusedQPbocRecords::refusesForGood(code)) << '"' << code << '"';
    }
}

namespace {

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy kept aside under the standard store's name, at a time of its own.
std::filesystem::path keptAsideCopy(const std::string& seconds) {
    const auto& file = platform::UserDefaults::standard().file();
    return file.parent_path() / (file.filename().string() + platform::UserDefaults::kAsideMark + seconds);
}

// As at a first start of this release: its copies kept aside not yet scrubbed (an earlier test,
// or an earlier run in the same home, finished a scrub).
void forgetScrubbedCopies() {
    platform::UserDefaults::standard().remove(platform::UserDefaults::kKeptAsideScrubbedKey);
}

}  // namespace

// Copies of damaged settings that an earlier release kept aside (the file's, cut short, and its
// journal's, records between binary heads) hold its refused records whole. After the start they
// are still there for whoever reads them, the same size and shape, with the card number masked
// as the screen shows it and the record's bytes (track 2 among them) gone.
TEST(RefusedQPbocRecordsTest, CopiesKeptAsideByAnEarlierReleaseLoseTheCardData) {
    const std::string pan = "6222021234567890128";
    const std::string track2 = pan + "D30122010000000000";
    const std::string entry = R"({"record":"9F02060000000001005A0A)" + pan + "F5713" + track2 + R"(F","amount":"000000000100","pan":")" +
                              pan + R"(","panSn":"01","time":"101010","date":"261216","code":"51"})";
    const std::string file = R"({"RefusedQPbocRecords":[)" + entry + R"(],"user":"1380)";
    std::string journal("WAJourn1\x01\x02\0\0\x1f", 13);
    journal += "S" + std::string("\0\0\0\x13", 4) + "RefusedQPbocRecords[" + entry + "]" + std::string(64, '\0');
    journal += "S" + std::string("\0\0\0\x13", 4) + "RefusedQPbocRecords[\n  {\"pan\" : \"" + pan + "\", \"record\": \"5713" + track2;

    auto& defaults = platform::UserDefaults::standard();
    const std::filesystem::path copy =
        defaults.file().parent_path() / (defaults.file().filename().string() + platform::UserDefaults::kAsideMark + "1765800000");
    const std::filesystem::path journalCopy = std::filesystem::path(copy) += ".journal";
    std::filesystem::create_directories(copy.parent_path());
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << file;
    std::ofstream(journalCopy, std::ios::binary | std::ios::trunc) << journal;

    forgetScrubbedCopies();
    EXPECT_TRUE(RefusedQPbocRecords::dropCardData());
    for (const auto& [kept, earlier] : {std::pair{copy, file}, std::pair{journalCopy, journal}}) {
        SCOPED_TRACE(kept.filename().string());
        const std::string bytes = bytesOf(kept);
        EXPECT_EQ(bytes.size(), earlier.size());
        EXPECT_EQ(bytes.find(pan.substr(6, 9)), std::string::npos) << "the card number or its track is left";
        EXPECT_NE(bytes.find("622202*********0128"), std::string::npos);
        EXPECT_NE(bytes.find(R"("amount":"000000000100")"), std::string::npos);
    }
    EXPECT_NE(bytesOf(copy).find(R"("user":"1380)"), std::string::npos);
}

// Damage can take the name from before a card number: a prefix zeroed into the value, a garbled
// name, the number inside a record's hex bytes. The number is masked wherever it stands; digits
// that are no card number (the user, the amount) stay as they were.
TEST(RefusedQPbocRecordsTest, CardNumbersWithoutTheirNamesInADamagedCopyAreMasked) {
    struct Case {
        const char* what;
        std::string number;
        std::string masked;
        std::string bytes;
        std::string trackData = {};  // what follows the number in its track, gone too
    };
    const std::string unionPay = "6222021234567890128";
    const std::string visa = "4761739001010119";
    const std::string tail = R"(","amount":"000000000100","code":"51"}],"user":"13800000001"})";
    const Case cases[] = {
        {"a prefix zeroed into the value", unionPay, "622202*********0128",
         std::string(40, '\0') + unionPay + tail},
        {"a garbled name", unionPay, "622202*********0128",
         R"({"RefusedQPbocRecords":[{"p\u0000n":")" + unionPay + tail},
        // Digits beside it may pass as card numbers too and mask what would be shown of it.
        {"inside a record's hex bytes", visa, "",
         R"({"RefusedQPbocRecords":[{"rec\u0001rd":"9F02060000000001005A08)" + visa + "5F24032912315713" + visa +
             "D2912201" + tail},
        {"track 2 under a garbled name", unionPay, "",
         R"({"RefusedQPbocRecords":[{"recXrd":"5713)" + unionPay + "D25122011234567890F" + tail, "25122011234567890F"},
        // Hex written in lower case, and the longest issuer's data a short number leaves room for.
        {"a lower-case separator", "4012349871237", "401234***1237",
         R"({"RefusedQPbocRecords":[{"recXrd":"x4012349871237d491220112345678901234567F)" + tail,
         "491220112345678901234567"},
    };
    auto& defaults = platform::UserDefaults::standard();
    const std::filesystem::path copy =
        defaults.file().parent_path() / (defaults.file().filename().string() + platform::UserDefaults::kAsideMark + "1765800001");
    std::filesystem::create_directories(copy.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.bytes;
        forgetScrubbedCopies();
        EXPECT_TRUE(RefusedQPbocRecords::dropCardData());
        const std::string bytes = bytesOf(copy);
        EXPECT_EQ(bytes.size(), c.bytes.size());
        if (!c.trackData.empty()) {
            const std::string after = bytes.substr(c.bytes.find(c.trackData), c.trackData.size());
            EXPECT_EQ(after.find_first_not_of("0*"), std::string::npos) << "the track's data is left: " << after;
        }
        EXPECT_EQ(bytes.find(c.number.substr(6, c.number.size() - 10)), std::string::npos) << "the card number is left";
        if (!c.masked.empty()) { EXPECT_NE(bytes.find(c.masked), std::string::npos); }
        EXPECT_NE(bytes.find(R"("amount":"000000000100")"), std::string::npos);
        EXPECT_NE(bytes.find(R"("user":"13800000001")"), std::string::npos);
    }
    std::filesystem::remove(copy);
}

// The copies are scrubbed at one start and never read again: a copy put there since (this
// release keeps none holding card data) stays as it is at the next.
TEST(RefusedQPbocRecordsTest, CopiesKeptAsideAreScrubbedAtOneStartOnly) {
    const std::string pan = "6222021234567890128";
    const std::string earlier = R"({"RefusedQPbocRecords":[{"pan":")" + pan + R"(","code":"51"}]})";
    const auto scrubbed = keptAsideCopy("1765800002"), plantedSince = keptAsideCopy("1765800003");
    std::filesystem::create_directories(scrubbed.parent_path());
    std::ofstream(scrubbed, std::ios::binary | std::ios::trunc) << earlier;
    forgetScrubbedCopies();
    EXPECT_TRUE(RefusedQPbocRecords::dropCardData());
    EXPECT_EQ(bytesOf(scrubbed).find(pan), std::string::npos);

    std::ofstream(plantedSince, std::ios::binary | std::ios::trunc) << earlier;
    EXPECT_TRUE(RefusedQPbocRecords::dropCardData());
    EXPECT_EQ(bytesOf(plantedSince), earlier) << "a later start read the copies again";
    for (const auto& copy : {scrubbed, plantedSince}) std::filesystem::remove(copy);
}

// The list keeps the newest kKept; each one that goes to make room is counted, not dropped
// unsaid.
TEST(RefusedQPbocRecordsTest, RecordsPastTheBoundAreCounted) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.remove(RefusedQPbocRecords::kKey);
    defaults.remove(RefusedQPbocRecords::kPastBoundKey);
    const size_t added = RefusedQPbocRecords::kKept + 2;
    for (size_t i = 0; i < added; ++i) {
        pos::KLC_QPOBCReadRecord record;
        record.pan = "6222021234567890128";
        record.amount = std::to_string(100000000000 + i);
        record.date = "261216";
        record.time = "101010";
        ASSERT_TRUE(RefusedQPbocRecords::keep(record, "51"));
    }
    const auto kept = RefusedQPbocRecords::all();
    ASSERT_EQ(kept.size(), RefusedQPbocRecords::kKept);
    EXPECT_EQ(kept.front().record.amount, std::to_string(100000000000 + added - 1)) << "newest first";
    EXPECT_EQ(RefusedQPbocRecords::pastBound(), 2);
}
