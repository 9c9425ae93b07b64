// The emulated reader's EMV kernel through command frames: the data-object lists decide what
// the online and completion data carry, the cryptograms check out with the card's key, the
// issuer authentication decides the completion, and each scripted result code comes back as
// the phone reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderTlv.h"
#include "sim/support/ChipCryptogram.h"
#include "sim/support/TestCards.h"
#include "support/CommandFrames.h"

using namespace sim;
using namespace readertest;

namespace {

// The items of FF56 after its leading byte.
std::optional<std::vector<ReaderTlv::Item>> dolItems(const Bytes& answer) {
    const auto items = itemsOf(answer);
    const auto dol = items.find(hex("FF56"));
    // An empty value must be turned away before the next line, since begin() + 1 would step past
    // its end. Nothing is also returned when the bytes after the first do not parse as items.
    if (dol == items.end() || dol->second.empty()) return std::nullopt;
    return ReaderTlv::parse(Bytes(dol->second.begin() + 1, dol->second.end()));
}

// Keyed by the tag in upper-case hex, so lookups must be written "9F26", not "9f26". The order is
// lost and a repeated tag keeps its last value; tagsOf is the one to use where order matters.
ChipCryptogram::TagValues byTag(const std::vector<ReaderTlv::Item>& items) {
    ChipCryptogram::TagValues values;
    for (const auto& item : items) values[upperHex(item.tag)] = item.value;
    return values;
}

std::vector<std::string> tagsOf(const std::vector<ReaderTlv::Item>& items) {
    std::vector<std::string> tags;
    for (const auto& item : items) tags.push_back(upperHex(item.tag));
    return tags;
}

// The list is one count byte followed by the tags with nothing between them: 9F26 and 95 become 02
// 9F 26 95. The kind goes ahead in ff55, and kind 0 leaves that item out. The count is one byte,
// so at most 255 tags can be announced correctly.
Bytes setDol(int kind, const std::vector<std::string>& tags) {
    Bytes list{static_cast<uint8_t>(tags.size())};
    for (const auto& tag : tags) {
        const Bytes bytes = hex(tag);
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    Bytes body = kind != 0 ? tlv("ff55", {static_cast<uint8_t>(kind)}) : Bytes{};
    const Bytes item = tlv("ff56", list);
    body.insert(body.end(), item.begin(), item.end());
    return frame(0x81, 0x07, 0x00, body);
}

// The trade's two lists: online data (kind 1) and completion data (kind 2, without 57).
const std::vector<std::string> kOnlineList = {"9F26", "9F27", "9F10", "9F37", "9F36", "95",   "9A",   "9C",
                                              "9F02", "5F2A", "82",   "9F1A", "9F03", "9F33", "9F34", "9F35",
                                              "9F1E", "84",   "9F09", "9F41", "5F34", "57"};
// Drops the last entry, so 57 has to stay at the end of kOnlineList; a tag appended after it would
// be the one left out instead.
const std::vector<std::string> kResponseList(kOnlineList.begin(), kOnlineList.end() - 1);

// The default amount and the date are the ones the online-data test expects to find again in 9F02
// and 9A.
Bytes emvStart(std::string_view amount = "000000012345", uint8_t type = 0x00) {
    return frame(0x81, 0x10, 0x06,
                 join({tlv("ff49", {0x00}), tlv("9c", {type}), tlv("9f02", hex(amount)), tlv("9f03", hex("000000000000")),
                       tlv("9a", hex("260315")), tlv("9f21", hex("101112"))}));
}
// The steps that follow emvStart in goOnline and the completion tests, in the order they are sent:
// 12, 13, 14 for the completion, and 15 to end the transaction before another one starts.
const Bytes kProgress = frame(0x81, 0x12, 0x00);
const Bytes kContinue = frame(0x81, 0x13, 0x00, tlv("ff6f", {0x01}));
Bytes complete(const Bytes& body) { return frame(0x81, 0x14, 0x01, body); }
const Bytes kEnd = frame(0x81, 0x15, 0x00);

class ReaderEmvKernelTest : public ::testing::Test {
protected:
    void SetUp() override { handler = std::make_shared<ReaderCommandHandler>(); }

    // No answer comes back as empty Bytes, and the channel is not kept. A test that needs a late
    // answer has to call handleData with a channel of its own.
    Bytes send(const Bytes& command) {
        auto channel = std::make_shared<CommandChannel>();
        handler->handleData(command, channel);
        const auto answers = channel->answers();
        return answers.empty() ? Bytes{} : answers.back();
    }

    // A chip card of the normal test card up to its online data, with the trade's lists set.
    std::vector<ReaderTlv::Item> goOnline(bool setLists = true) {
        handler->presentCard(ReaderCard::chip(TestCards::normal()));
        // False on a second run with the same handler, where the lists set earlier are expected to
        // be still in force.
        if (setLists) {
            EXPECT_EQ(statusOf(send(setDol(1, kOnlineList))), "9000");
            EXPECT_EQ(statusOf(send(setDol(2, kResponseList))), "9000");
        }
        EXPECT_EQ(statusOf(send(emvStart())), "9000");
        EXPECT_EQ(statusOf(send(kProgress)), "9000");
        const auto online = dolItems(send(kContinue));
        EXPECT_TRUE(online.has_value());
        // The checks in this helper do not stop it, because gtest's fatal ASSERT macros cannot be
        // used in a function that returns a value. On failure the test goes on with an empty list
        // rather than reading an empty optional.
        return online.value_or(std::vector<ReaderTlv::Item>{});
    }

    std::shared_ptr<ReaderCommandHandler> handler;
};

// ---- data-object lists ----

TEST_F(ReaderEmvKernelTest, TheOnlineDataCarriesTheListedTagsInTheListsOrder) {
    const auto online = goOnline();
    EXPECT_EQ(tagsOf(online), kOnlineList);
    EXPECT_EQ(handler->dataObjectList(1), kOnlineList);
    EXPECT_EQ(handler->dataObjectList(2), kResponseList);
    const auto values = byTag(online);
    EXPECT_EQ(values.at("9F02"), hex("000000012345"));  // the trade's amount
    EXPECT_EQ(values.at("9A"), hex("260315"));
    EXPECT_EQ(values.at("5F34"), hex("01"));
    EXPECT_EQ(upperHex(values.at("57")), "6222021234567890128D28121010000000000F");
    EXPECT_EQ(values.at("9F27"), hex("80"));  // a request cryptogram
}

TEST_F(ReaderEmvKernelTest, AShortListLeavesOutTheCardNumberAndTheTrack) {
    handler->presentCard(ReaderCard::chip());
    ASSERT_EQ(statusOf(send(setDol(1, {"9F26", "9F36", "DF31", "5F34"}))), "9000");  // DF31: no value yet
    send(emvStart());
    send(kProgress);
    const auto online = dolItems(send(kContinue));
    ASSERT_TRUE(online);
    // Four tags were asked for and three come back: DF31 has no value, so it is left out
    // altogether instead of being sent empty.
    EXPECT_EQ(tagsOf(*online), (std::vector<std::string>{"9F26", "9F36", "5F34"}));
}

TEST_F(ReaderEmvKernelTest, AListWhoseCountDisagreesWithItsTagsIsRefused) {
    // Three tags announced, two sent.
    EXPECT_EQ(statusOf(send(frame(0x81, 0x07, 0x00, join({tlv("ff55", {1}), tlv("ff56", hex("039F2657"))})))), "8E01");
    // The count of 1 fits, but 9F opens a tag of at least two bytes and nothing follows it.
    EXPECT_EQ(statusOf(send(frame(0x81, 0x07, 0x00, tlv("ff56", hex("019F"))))), "8E01");  // a tag cut short
    // Neither refused list may leave anything behind for kind 1.
    EXPECT_FALSE(handler->dataObjectList(1));
}

// ---- cryptograms ----

TEST_F(ReaderEmvKernelTest, TheRequestCryptogramChecksOutOverTheSentValues) {
    const auto values = byTag(goOnline());
    const auto pan = TestCards::normal().pan;
    // Recomputed from the card number and the values in the answer alone, so this fails if the
    // reader computes over anything other than what it sends.
    EXPECT_EQ(ChipCryptogram::requestCryptogram(pan, values), values.at("9F26"));
    EXPECT_EQ(handler->requestCryptogram(), values.at("9F26"));

    // Another transaction has a new counter and unpredictable number, so a new cryptogram.
    send(kEnd);
    // Same card, amount and date as the first run, so the counter and the unpredictable number are
    // what must make the cryptogram differ.
    const auto again = byTag(goOnline(false));
    EXPECT_NE(again.at("9F36"), values.at("9F36"));
    EXPECT_NE(again.at("9F37"), values.at("9F37"));
    EXPECT_NE(again.at("9F26"), values.at("9F26"));
    EXPECT_EQ(ChipCryptogram::requestCryptogram(pan, again), again.at("9F26"));
    // Any changed value breaks it: the amount is covered.
    auto tampered = again;
    tampered["9F02"] = hex("000000099999");
    EXPECT_NE(ChipCryptogram::requestCryptogram(pan, tampered), again.at("9F26"));
}

// One row of the completion test: what the host sends, whether the chip is told to decline, and
// the FF71 result and 9F27 value that must come back.
struct CompletionCase {
    const char* name;
    const char* answerCode;  // 8A, ASCII
    // None sends no 91 at all. WrongCode is computed correctly but for code 05 while 8A says 00.
    // Forged is computed for the right code and then has one bit of its first byte flipped.
    enum { None, Valid, WrongCode, Forged } authentication;
    bool chipDeclines;
    uint8_t result;
    uint8_t cryptogramKind;
};

TEST_F(ReaderEmvKernelTest, TheCompletionFollowsTheHostAndItsAuthentication) {
    // Result 00 goes with 9F27 of 40, and result 01 with 00. An approval without 91 still
    // completes; one whose 91 does not match is declined even though 8A says 00.
    const CompletionCase cases[] = {
        {"approved, no 91", "00", CompletionCase::None, false, 0x00, 0x40},
        {"approved, 91 holds", "00", CompletionCase::Valid, false, 0x00, 0x40},
        {"approved, 91 for another code", "00", CompletionCase::WrongCode, false, 0x01, 0x00},
        {"approved, 91 forged", "00", CompletionCase::Forged, false, 0x01, 0x00},
        {"declined by the host", "05", CompletionCase::None, false, 0x01, 0x00},
        {"chip declines after the host approved", "00", CompletionCase::Valid, true, 0x01, 0x00},
    };
    const auto pan = TestCards::normal().pan;
    for (const auto& c : cases) {
        const auto online = byTag(goOnline());
        // Taken anew in each round, because the issuer authentication is computed over this
        // transaction's cryptogram and the next transaction has another.
        const Bytes arqc = online.at("9F26");
        Bytes body = tlv("8a", platform::bytesFromString(c.answerCode));
        std::optional<Bytes> authentication;
        if (c.authentication == CompletionCase::Valid)
            authentication = ChipCryptogram::issuerAuthentication(pan, arqc, c.answerCode);
        if (c.authentication == CompletionCase::WrongCode)
            authentication = ChipCryptogram::issuerAuthentication(pan, arqc, "05");
        if (c.authentication == CompletionCase::Forged) {
            authentication = ChipCryptogram::issuerAuthentication(pan, arqc, c.answerCode);
            (*authentication)[0] ^= 0x01;
        }
        if (authentication) body = join({body, tlv("91", *authentication)});
        if (c.chipDeclines) handler->scriptChipDeclines();

        const Bytes answer = send(complete(body));
        // Looking up with [] yields an empty value when FF71 is missing, so the comparison fails
        // with the case's name instead of throwing.
        EXPECT_EQ(itemsOf(answer)[hex("FF71")], Bytes{c.result}) << c.name;
        const auto certificate = dolItems(answer);
        ASSERT_TRUE(certificate) << c.name;
        EXPECT_EQ(tagsOf(*certificate), kResponseList) << c.name;
        const auto values = byTag(*certificate);
        EXPECT_EQ(values.at("9F27"), Bytes{c.cryptogramKind}) << c.name;
        // The certificate is the card's cryptogram over the values it sends.
        EXPECT_EQ(ChipCryptogram::requestCryptogram(pan, values), values.at("9F26")) << c.name;
        // The completion must produce a second cryptogram, not repeat the one sent online.
        EXPECT_NE(values.at("9F26"), arqc) << c.name;
        send(kEnd);
    }
}

TEST_F(ReaderEmvKernelTest, ChipDeclinesIsUsedOnce) {
    goOnline();
    handler->scriptChipDeclines();
    const Bytes approve = tlv("8a", platform::bytesFromString("00"));
    // The host approves both times. The scripted decline turns the first completion into 01 and is
    // then spent, so the second gives 00.
    EXPECT_EQ(itemsOf(send(complete(approve)))[hex("FF71")], Bytes{0x01});
    send(kEnd);
    goOnline(false);
    EXPECT_EQ(itemsOf(send(complete(approve)))[hex("FF71")], Bytes{0x00});
}

// ---- scripted result codes ----

TEST_F(ReaderEmvKernelTest, ScriptedStartResultsWithAndWithoutAnApplicationList) {
    struct Case {
        uint8_t result;
        bool list;
        bool progressAllowed;
    };
    // Going on depends on the result alone: A0 and 00 allow it, while FE, FF and 05 do not. The
    // application list makes no difference, as 05 is refused with and without one.
    const Case cases[] = {{0xA0, false, true}, {0x00, false, true}, {0x00, true, true}, {0xFE, false, false},
                          {0xFF, false, false}, {0x05, true, false}, {0x05, false, false}};
    handler->presentCard(ReaderCard::chip());
    for (const auto& c : cases) {
        handler->scriptEmvStart(c.result, c.list);
        const auto items = itemsOf(send(emvStart()));
        EXPECT_EQ(items.at(hex("FF71")), Bytes{c.result}) << int(c.result);
        const auto list = items.find(hex("FF4B"));
        EXPECT_EQ(list != items.end(), c.list) << int(c.result);
        if (list != items.end()) {
            const auto aids = ReaderTlv::parse(list->second);
            // When a list is scripted it holds two applications, the first under tag 4F.
            ASSERT_TRUE(aids && aids->size() == 2u);
            EXPECT_EQ((*aids)[0].tag, hex("4F"));
        }
        // Only a started flow goes on to the application steps.
        EXPECT_EQ(statusOf(send(kProgress)), c.progressAllowed ? "9000" : "6985") << int(c.result);
        send(kEnd);
    }
    EXPECT_EQ(itemsOf(send(emvStart())).at(hex("FF71")), Bytes{0x00});  // scripts are used once
}

TEST_F(ReaderEmvKernelTest, ScriptedProgressAndContinueResults) {
    handler->presentCard(ReaderCard::chip());
    send(emvStart());
    handler->scriptEmvProgress(0x01);
    EXPECT_EQ(itemsOf(send(kProgress)).at(hex("FF71")), Bytes{0x01});

    struct Case {
        uint8_t result;
        bool onlineData;
    };
    // The six codes run in a single started transaction, with no new start between them, so a
    // scripted FE or FF must not block the next continue. Online data comes with 02 and A0 and is
    // absent for the other four.
    for (const Case c : {Case{0x02, true}, Case{0xA0, true}, Case{0x01, false}, Case{0x00, false}, Case{0xFE, false},
                         Case{0xFF, false}}) {
        handler->scriptEmvContinue(c.result);
        const Bytes answer = send(kContinue);
        EXPECT_EQ(itemsOf(answer).at(hex("FF71")), Bytes{c.result}) << int(c.result);
        EXPECT_EQ(dolItems(answer).has_value(), c.onlineData) << int(c.result);
    }
}

TEST_F(ReaderEmvKernelTest, ScriptedContactlessResultsStoreARecordOnlyWhenApprovedOffline) {
    handler->presentCard(ReaderCard::contactless());
    const Bytes tap = frame(0x81, 0x20, 0x06, join({tlv("9c", {0x00}), tlv("9f02", hex("000000000500"))}));
    // None of these seven codes may leave an offline record. The unscripted tap after the loop
    // answers 00 and stores exactly one.
    for (uint8_t result : {0x01, 0x02, 0xFD, 0xFF, 0xA0, 0xFE, 0x33}) {
        handler->scriptContactless(result);
        EXPECT_EQ(itemsOf(send(tap)).at(hex("FF71")), Bytes{result}) << int(result);
    }
    EXPECT_TRUE(handler->offlineRecords().empty());
    EXPECT_EQ(itemsOf(send(tap)).at(hex("FF71")), Bytes{0x00});
    EXPECT_EQ(handler->offlineRecords().size(), 1u);
}

// ---- PIN cancelled on the reader ----

TEST_F(ReaderEmvKernelTest, APinCancelledOnTheReaderAnswers8E11) {
    // This fixture's SetUp loads no keys, so the PIN key is loaded here for the entry that is
    // answered with a PIN at the end.
    handler->loadWorkKey(ReaderCommandHandler::kPinKey, hex("0F1E2D3C4B5A69788796A5B4C3D2E1F0"));
    const Bytes pinEntry = frame(0x8A, 0x03, 0x00, join({tlv("ff18", hex("0000123456789012")), tlv("ff05", {60})}));
    // The answer arrives after handleData has returned, so the channel is held here instead of
    // going through send.
    auto waiting = std::make_shared<CommandChannel>();
    handler->handleData(pinEntry, waiting);
    EXPECT_TRUE(waiting->answers().empty());
    handler->cancelPinOnReader();
    ASSERT_EQ(waiting->answers().size(), 1u);
    EXPECT_EQ(waiting->answers()[0], hex("8E11"));

    // Pressed before the request: the next entry is cancelled at once; the one after waits.
    handler->cancelPinOnReader();
    EXPECT_EQ(send(pinEntry), hex("8E11"));
    // Typed before the entry is sent, the PIN is kept for it, so the entry answers within send.
    // The 9000 also shows that the early cancel was used up by the entry before.
    handler->typePin("123456");
    EXPECT_EQ(statusOf(send(pinEntry)), "9000");
}

}  // namespace
