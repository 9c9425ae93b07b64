/*
 * Sends raw command frames to a ReaderCommandHandler and checks the bytes it answers, then the
 * state it shows: AID and key stores, command log, display lines. A test joins tag-value items
 * into a body, wraps it with frame and passes it to send, which gives the command a channel of its
 * own and returns what was answered by the time handleData came back. Commands that wait for the
 * cardholder return nothing there; their answer is read from lastChannel once keys or a PIN have
 * been entered. SetUp loads the same two work keys that the helpers compute with, so expected MACs
 * and PIN blocks are worked out in the test, not copied from the handler.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderCrypto.h"
#include "sim/reader/ReaderTlv.h"

using namespace sim;
using platform::Bytes;

namespace {

Bytes hex(std::string_view text) { return ReaderTlv::hex(text); }
Bytes tlv(std::string_view tag, const Bytes& value) { return ReaderTlv::encode(tag, value); }
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Layout: FF, instruction, two parameters, a two-byte length with the high byte first, the body,
// then a closing 00. A body of 300 bytes gives the length 01 2C; an empty one still carries 00 00,
// so the shortest frame is 7 bytes. The casts keep 16 bits, so a body must stay below 65536 bytes.
Bytes frame(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& body = {}) {
    Bytes out{0xFF, ins, p1, p2, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(0x00);
    return out;
}

// The answers the handler sends, in order, from whichever thread.
class Channel : public AnswerChannel {
public:
    // Progress messages are dropped, so the tests that count answers count final answers alone.
    void sendProgress(const Bytes&) override {}
    void sendAnswer(const Bytes& body) override {
        std::lock_guard lock(mutex_);
        answers_.push_back(body);
    }
    // Returns a copy made under the lock, so a test can go on reading it while another thread adds
    // an answer.
    std::vector<Bytes> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    // Mutable so that the const answers() can lock it too.
    mutable std::mutex mutex_;
    std::vector<Bytes> answers_;
};

// The success status. It closes answers that carry items and is the whole answer when there are
// none.
const Bytes kOk{0x90, 0x00};
// Loaded into the handler by SetUp and used again by expectedMac; the two uses must stay the same
// key or the MAC comparisons fail.
const Bytes kMacKey = hex("00112233445566778899AABBCCDDEEFF");
const Bytes kPinKey = hex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");

class ReaderCommandHandlerTest : public ::testing::Test {
protected:
    // Besides running before each test, this is called by hand inside loops over cases, to swap in
    // a handler with no log, faults or waiting entry left from the previous case.
    void SetUp() override {
        handler = std::make_shared<ReaderCommandHandler>();
        handler->loadWorkKey(ReaderCommandHandler::kMacKey, kMacKey);
        handler->loadWorkKey(ReaderCommandHandler::kPinKey, kPinKey);
    }

    // The command's answer, or nothing when it has not answered (yet).
    std::optional<Bytes> send(const Bytes& command) {
        // A new channel per command keeps the answers of different commands apart.
        auto channel = std::make_shared<Channel>();
        handler->handleData(command, channel);
        // Kept because a waiting command answers through this same channel later, after send has
        // returned nothing. The next send replaces it, so a test that needs an older channel must
        // save it first.
        lastChannel = channel;
        const auto answers = channel->answers();
        if (answers.empty()) return std::nullopt;
        return answers.back();
    }

    Bytes macCommand(const Bytes& panBlock, const Bytes& data) {
        return frame(0x8A, 0x02, 0x00,
                     join({tlv("ff19", panBlock), tlv("ff10", data), tlv("ff1c", {1}), tlv("ff43", {0})}));
    }
    Bytes pinCommand(const Bytes& panBlock) {
        return frame(0x8A, 0x03, 0x00,
                     join({tlv("ff18", panBlock), tlv("ff04", hex("000000001000")), tlv("ff1c", {1}), tlv("ff42", {0}),
                           tlv("ff05", {50})}));
    }
    // The MAC runs over the PAN block directly followed by the data, the same values macCommand
    // sends as ff19 and ff10. The answer is the ff0e item and then the status.
    Bytes expectedMac(const Bytes& panBlock, const Bytes& data) {
        return join({tlv("ff0e", *ReaderCrypto::mac(kMacKey, join({panBlock, data}))), kOk});
    }

    std::shared_ptr<ReaderCommandHandler> handler;
    std::shared_ptr<Channel> lastChannel;
};

// ---- AID and CA-key stores ----

Bytes fullAid(std::string_view aid, std::string_view version) {
    // The AID and the version are the parts that vary; the other values are fixed here and
    // repeated as expectations in the first store test, so a change must be made in both places.
    // ff66 stays last because the cut-short case below relies on its value being at the end.
    return join({tlv("ff5c", {0x02}), tlv("ff69", hex(version)), tlv("9f06", hex(aid)), tlv("ff5d", {0x01}),
                 tlv("9f09", hex("0030")), tlv("ff60", hex("D84000A800")), tlv("ff61", hex("D84004F800")),
                 tlv("ff62", hex("0010000000")), tlv("9f1b", hex("00000000")), tlv("ff63", hex("000000000000")),
                 tlv("ff64", {0x63}), tlv("ff65", {0x14}), tlv("ff66", platform::bytesFromString("9F3704"))});
}

// The modulus is 176 equal bytes and the hash 20, plain filler that is easy to compare after
// storing. The version comes last, so dropping the final byte of the body truncates ff6a.
Bytes fullKey(uint8_t index, std::string_view version) {
    return join({tlv("ff57", {0x00}), tlv("ff59", {index}), tlv("ff5a", hex("A000000333")),
                 tlv("ff5b", hex("20301231")), tlv("ff58", Bytes(176, 0xC5)), tlv("ff68", hex("03")),
                 tlv("ff67", Bytes(20, 0x5A)), tlv("ff6a", hex(version))});
}

TEST_F(ReaderCommandHandlerTest, AnAidSetIsStoredWithEveryItemAndReplacesTheSetOfTheSameAid) {
    EXPECT_EQ(send(frame(0x81, 0x00, 0x00, fullAid("A000000333010101", "00000007"))), kOk);

    auto aids = handler->storedAids();
    ASSERT_EQ(aids.size(), 1u);
    // Refers into aids, which is assigned again further down, so it must not be used after that
    // point.
    const auto& aid = aids[0];
    EXPECT_EQ(aid.type, 0x02);
    EXPECT_EQ(aid.version, hex("00000007"));
    EXPECT_EQ(aid.aid, hex("A000000333010101"));
    EXPECT_EQ(aid.selectionIndicator, 0x01);
    EXPECT_EQ(aid.appVersion, hex("0030"));
    EXPECT_EQ(aid.tacDefault, hex("D84000A800"));
    EXPECT_EQ(aid.tacOnline, hex("D84004F800"));
    EXPECT_EQ(aid.tacDenial, hex("0010000000"));
    EXPECT_EQ(aid.floorLimit, hex("00000000"));
    EXPECT_EQ(aid.randomThreshold, hex("000000000000"));
    EXPECT_EQ(aid.randomPercentMax, 0x63);
    EXPECT_EQ(aid.randomPercent, 0x14);
    EXPECT_EQ(aid.ddol, platform::bytesFromString("9F3704"));

    // The same AID again replaces it; another AID comes after it.
    EXPECT_EQ(send(frame(0x81, 0x00, 0x00, fullAid("A000000333010101", "00000008"))), kOk);
    EXPECT_EQ(send(frame(0x81, 0x00, 0x00, fullAid("A000000333010102", "00000009"))), kOk);
    aids = handler->storedAids();
    ASSERT_EQ(aids.size(), 2u);
    // The replacement keeps the first position: version 07 became 08 at index 0, and the new AID
    // was added at index 1.
    EXPECT_EQ(aids[0].version, hex("00000008"));
    EXPECT_EQ(aids[1].aid, hex("A000000333010102"));
}

TEST_F(ReaderCommandHandlerTest, AnAidSetWithOnlyTheAlwaysSentItemsLeavesTheOthersAbsent) {
    // These four one-byte items are the ones a set cannot do without; the refusal test below
    // leaves out ff5d and gets a format error.
    const Bytes bare = join({tlv("ff5c", {0}), tlv("ff5d", {0}), tlv("ff64", {0}), tlv("ff65", {0})});
    EXPECT_EQ(send(frame(0x81, 0x00, 0x00, bare)), kOk);
    const auto aids = handler->storedAids();
    ASSERT_EQ(aids.size(), 1u);
    // Comparing with a default Aid covers two things at once: the absent items left their members
    // untouched, and the zeros that were sent equal the default values.
    EXPECT_EQ(aids[0], ReaderEmvStore::Aid{});
}

TEST_F(ReaderCommandHandlerTest, AMalformedSetIsRefusedAndStoresNothing) {
    const Bytes formatError{0x8E, 0x01};
    const Bytes aid = fullAid("A000000333010101", "00000007");
    const Bytes key = fullKey(0x08, "00000003");
    struct Case {
        const char* name;
        Bytes command;
    };
    // The cut-short bodies are passed to frame after cutting, so the frame's own length is right
    // and the damage is inside the last item: its length announces more bytes than follow. For the
    // key, ff6a announces 4 version bytes and 3 remain.
    const Case cases[] = {
        {"AID without its selection indicator",
         frame(0x81, 0x00, 0x00, join({tlv("ff5c", {0}), tlv("ff64", {0}), tlv("ff65", {0})}))},
        {"AID type of two bytes",
         frame(0x81, 0x00, 0x00, join({tlv("ff5c", {0, 0}), tlv("ff5d", {0}), tlv("ff64", {0}), tlv("ff65", {0})}))},
        {"AID body cut short", frame(0x81, 0x00, 0x00, Bytes(aid.begin(), aid.end() - 3))},
        {"key without its index", frame(0x81, 0x02, 0x00, join({tlv("ff57", {0}), tlv("ff5a", hex("A000000333"))}))},
        {"key body cut short", frame(0x81, 0x02, 0x00, Bytes(key.begin(), key.end() - 1))},
        {"empty AID body", frame(0x81, 0x00, 0x00)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.command), formatError);
    }
    // The cases share one handler, so checking the stores once after the loop catches a set stored
    // by any of them.
    EXPECT_TRUE(handler->storedAids().empty());
    EXPECT_TRUE(handler->storedCaKeys().empty());
}

TEST_F(ReaderCommandHandlerTest, ACaKeyIsStoredWithEveryItemAndDeletedByRidAndIndex) {
    EXPECT_EQ(send(frame(0x81, 0x02, 0x00, fullKey(0x08, "00000003"))), kOk);
    // Same RID as the key before but another index, so it is stored beside it and does not replace
    // it.
    EXPECT_EQ(send(frame(0x81, 0x02, 0x00, fullKey(0x09, "00000004"))), kOk);
    auto keys = handler->storedCaKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, 0x00);
    EXPECT_EQ(keys[0].index, 0x08);
    EXPECT_EQ(keys[0].rid, hex("A000000333"));
    EXPECT_EQ(keys[0].expiry, hex("20301231"));
    EXPECT_EQ(keys[0].modulus, Bytes(176, 0xC5));
    EXPECT_EQ(keys[0].exponent, hex("03"));
    EXPECT_EQ(keys[0].hash, Bytes(20, 0x5A));
    EXPECT_EQ(keys[0].version, hex("00000003"));

    const Bytes naming = join({tlv("ff57", {0}), tlv("ff59", {0x08}), tlv("ff5a", hex("A000000333"))});
    EXPECT_EQ(send(frame(0x81, 0x03, 0x00, naming)), kOk);
    // The key is already gone, so the same deletion now answers 8E 22 instead of the success
    // status.
    EXPECT_EQ(send(frame(0x81, 0x03, 0x00, naming)), (Bytes{0x8E, 0x22}));
    keys = handler->storedCaKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].index, 0x09);
}

TEST_F(ReaderCommandHandlerTest, ClearingEmptiesOneStoreAndDeviceInformationReportsTheLastVersionsLoaded) {
    ASSERT_EQ(send(frame(0x81, 0x00, 0x00, fullAid("A000000333010101", "00000007"))), kOk);
    // Loaded last but with the lower version, 06 after 07. The report below must say 06, which
    // tells "last loaded" apart from "highest".
    ASSERT_EQ(send(frame(0x81, 0x00, 0x00, fullAid("A000000333010102", "00000006"))), kOk);
    ASSERT_EQ(send(frame(0x81, 0x02, 0x00, fullKey(0x08, "00000003"))), kOk);
    // A key stored without a version, or with an empty one, leaves the reported version alone.
    ASSERT_EQ(send(frame(0x81, 0x02, 0x00, join({tlv("ff57", {0}), tlv("ff59", {0x0A})}))), kOk);
    ASSERT_EQ(send(frame(0x81, 0x02, 0x00, join({tlv("ff57", {0}), tlv("ff59", {0x0B}), tlv("ff6a", {})}))), kOk);

    const auto info = send(frame(0x00, 0x04, 0x00));
    ASSERT_TRUE(info);
    // The last two bytes are the status, not an item, so they are cut off before the rest is
    // parsed.
    const auto items = ReaderTlv::parseMap(Bytes(info->begin(), info->end() - 2));
    EXPECT_EQ(items.at(hex("ff69")), hex("00000006"));
    EXPECT_EQ(items.at(hex("ff6a")), hex("00000003"));

    // P1 04 empties the key store; both AIDs must still be there afterwards.
    EXPECT_EQ(send(frame(0x81, 0x04, 0x00, tlv("ff57", {0}))), kOk);
    EXPECT_TRUE(handler->storedCaKeys().empty());
    EXPECT_EQ(handler->storedAids().size(), 2u);
    // P1 09 removes the one AID named in 9f06, leaving the other for the command that clears the
    // whole AID store, P1 01.
    EXPECT_EQ(send(frame(0x81, 0x09, 0x00, tlv("9f06", hex("A000000333010101")))), kOk);
    ASSERT_EQ(handler->storedAids().size(), 1u);
    EXPECT_EQ(send(frame(0x81, 0x01, 0x00, tlv("ff5c", {2}))), kOk);
    EXPECT_TRUE(handler->storedAids().empty());
}

// ---- the command log ----

TEST_F(ReaderCommandHandlerTest, TheLogKeepsEachCommandsItemsAndAnswer) {
    const Bytes panBlock = hex("0000123456789012");
    const Bytes data = hex("0102030405060708090A");
    ASSERT_EQ(send(macCommand(panBlock, data)), expectedMac(panBlock, data));
    // This body is not made of items: two bytes followed by 16 bytes of 44. The log has to hold it
    // unparsed, which the last part of the test checks through body.
    ASSERT_EQ(send(frame(0x8A, 0x01, 0x03, join({{0x00, 0x01}, Bytes(16, 0x44)}))), kOk);

    const auto log = handler->commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].number, 1);
    EXPECT_EQ(log[0].ins, 0x8A);
    EXPECT_EQ(log[0].p1, 0x02);
    // Items are looked up by tag text in either case: FF19 was sent as "ff19", and the next line
    // asks in lower case.
    EXPECT_EQ(log[0].item("FF19"), panBlock);
    EXPECT_EQ(log[0].item("ff10"), data);
    EXPECT_EQ(log[0].item("FF43"), Bytes{0x00});
    EXPECT_EQ(log[0].answer, expectedMac(panBlock, data));
    EXPECT_FALSE(log[0].fault);
    // A raw body is kept as it came.
    EXPECT_EQ(log[1].number, 2);
    EXPECT_EQ(log[1].p2, 0x03);
    EXPECT_EQ(log[1].body, join({{0x00, 0x01}, Bytes(16, 0x44)}));
    // With P1 given, the MAC command alone matches; with the instruction alone, both 8A commands
    // do.
    EXPECT_EQ(handler->commandsOf(0x8A, 0x02).size(), 1u);
    EXPECT_EQ(handler->commandsOf(0x8A).size(), 2u);
}

TEST_F(ReaderCommandHandlerTest, APinEntryIsLoggedAtOnceAndItsAnswerWhenTheCardholderHasTyped) {
    const Bytes panBlock = hex("0000123456789012");
    // No PIN has been typed yet, so there is no answer, but the command must already be in the
    // log.
    EXPECT_FALSE(send(pinCommand(panBlock)));
    auto entries = handler->commandsOf(0x8A, 0x03);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].item("FF18"), panBlock);
    EXPECT_EQ(entries[0].item("FF04"), hex("000000001000"));
    EXPECT_EQ(entries[0].item("FF05"), Bytes{50});
    EXPECT_FALSE(entries[0].answer);

    handler->typePin("123456");
    // The PIN and the PAN block are combined into one block, which is then encrypted under the PIN
    // key. The PAN block must be the one sent in ff18, or the result differs.
    const Bytes block = *ReaderCrypto::encrypt(kPinKey, ReaderCrypto::pinBlock("123456", panBlock));
    ASSERT_EQ(lastChannel->answers().size(), 1u);
    EXPECT_EQ(lastChannel->answers()[0], join({tlv("ff07", block), kOk}));
    EXPECT_EQ(handler->commandsOf(0x8A, 0x03)[0].answer, join({tlv("ff07", block), kOk}));
}

TEST_F(ReaderCommandHandlerTest, TheLogKeepsTheNewestCommandsAndAWaitingCommandAnswersAfterItsRecordLeft) {
    ReaderCommandHandler::Config config;
    // Room for two records, so the third command pushes the PIN entry's record out while that
    // entry still waits.
    config.maxLoggedCommands = 2;
    handler = std::make_shared<ReaderCommandHandler>(config);
    // The handler made in SetUp was replaced, and its keys with it, so the PIN key is loaded
    // again.
    handler->loadWorkKey(ReaderCommandHandler::kPinKey, kPinKey);
    const Bytes panBlock = hex("0000123456789012");
    EXPECT_FALSE(send(pinCommand(panBlock)));
    // Saved here because the two sends that follow overwrite lastChannel.
    const auto waiting = lastChannel;
    send(frame(0x00, 0x06, 0x00));
    send(frame(0x0A, 0x00, 0x00));

    handler->typePin("0000");
    EXPECT_EQ(waiting->answers().size(), 1u);
    const auto log = handler->commandLog();
    ASSERT_EQ(log.size(), 2u);
    // Numbers are not given out anew when a record drops off: number 1 is gone and the log starts
    // at 2.
    EXPECT_EQ(log[0].number, 2);
    EXPECT_EQ(log[1].number, 3);
    EXPECT_EQ(log[1].ins, 0x0A);
}

TEST_F(ReaderCommandHandlerTest, EmvInputsAreLogged) {
    handler->presentCard(ReaderCard::chip());
    const Bytes body = join({tlv("ff49", {1}), tlv("9c", {0}), tlv("9f02", hex("000000012345")),
                             tlv("9a", hex("261212")), tlv("9f21", hex("174500"))});
    ASSERT_EQ(send(frame(0x81, 0x10, 0x00, body)), join({tlv("ff71", {0}), kOk}));
    const auto start = handler->commandsOf(0x81, 0x10).at(0);
    EXPECT_EQ(start.item("9F02"), hex("000000012345"));
    EXPECT_EQ(start.item("9A"), hex("261212"));
    EXPECT_EQ(start.item("9C"), Bytes{0});
}

// ---- faults aimed at one command ----

TEST_F(ReaderCommandHandlerTest, AFaultAimedAtTheSecondMacSparesTheFirstAndTheThird) {
    // Aimed at the second MAC by count. The commands below run MAC, PIN entry, MAC, MAC, so the
    // third command sent is the one that must be altered.
    handler->addFault(CommandFault::AlteredValue, CommandTarget::mac(2));
    const Bytes panBlock = hex("0000123456789012");
    const Bytes data = hex("A1A2A3A4");
    const Bytes good = expectedMac(panBlock, data);
    Bytes bad = good;
    // The answer ends with the last MAC byte and then 90 00, so size minus 3 is that last MAC
    // byte. Flipping all its bits leaves the length and the status intact.
    bad[bad.size() - 3] ^= 0xFF;

    EXPECT_EQ(send(macCommand(panBlock, data)), good);
    EXPECT_EQ(send(pinCommand(panBlock)), std::nullopt);  // other commands do not count
    EXPECT_EQ(send(macCommand(panBlock, data)), bad);
    EXPECT_EQ(send(macCommand(panBlock, data)), good);

    const auto macs = handler->commandsOf(0x8A, 0x02);
    ASSERT_EQ(macs.size(), 3u);
    EXPECT_FALSE(macs[0].fault);
    EXPECT_EQ(macs[1].fault, CommandFault::AlteredValue);
    EXPECT_EQ(macs[1].answer, bad);
    EXPECT_FALSE(macs[2].fault);
}

TEST_F(ReaderCommandHandlerTest, AFaultAimedAtThePinEntryIsNotTakenByOtherKeyCommands) {
    struct Case {
        const char* name;
        CommandFault fault;
        Bytes answer;  // the PIN entry's answer, once the PIN is typed
    };
    const Bytes panBlock = hex("0000123456789012");
    Bytes block = join({tlv("ff07", *ReaderCrypto::encrypt(kPinKey, ReaderCrypto::pinBlock("1234", panBlock))), kOk});
    Bytes alteredBlock = block;
    // As with the MAC, the third byte from the end is the last byte of the encrypted block, just
    // before 90 00.
    alteredBlock[alteredBlock.size() - 3] ^= 0xFF;
    const Case cases[] = {
        {"cancelled", CommandFault::CancelledOnReader, {0x8E, 0x11}},
        {"refused", CommandFault::Refusal, {0x69, 0x85}},
        {"altered after the wait", CommandFault::AlteredValue, alteredBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh handler per case, so at(0) below is this case's PIN entry and no earlier fault
        // or PIN is left over.
        SetUp();
        handler->addFault(c.fault, CommandTarget::pinEntry());
        // Shares instruction 8A with the PIN entry, so it would take the fault if the target were
        // matched by instruction alone.
        EXPECT_EQ(send(macCommand(panBlock, hex("01"))), expectedMac(panBlock, hex("01")));
        // The result is not checked, because the answer may come here or after the PIN is typed.
        // Reading the channel after typePin holds for both.
        send(pinCommand(panBlock));
        handler->typePin("1234");
        ASSERT_EQ(lastChannel->answers().size(), 1u);
        EXPECT_EQ(lastChannel->answers()[0], c.answer);
        EXPECT_EQ(handler->commandsOf(0x8A, 0x03).at(0).fault, c.fault);
        EXPECT_EQ(handler->commandsOf(0x8A, 0x03).at(0).answer, c.answer);
    }
}

TEST_F(ReaderCommandHandlerTest, AScriptedAnswerReplacesTheCommandAndTwoFaultsOnOneTargetTakeTurns) {
    handler->presentCard(ReaderCard::stripe());
    const Bytes unknownKind = join({tlv("ff4e", {0x08}), kOk});
    // Added before the silence fault on the same target, and so used first: the three equal
    // commands below give the scripted kind 08, then nothing, then the real kind 01 for the stripe
    // card.
    handler->addScriptedAnswer(CommandTarget::cardWait(), unknownKind);
    handler->addFault(CommandFault::Silence, CommandTarget::cardWait());
    const Bytes wait = frame(0x01, 0x01, 0x00, join({tlv("ff06", {50}), tlv("ff4e", {0x07})}));

    EXPECT_EQ(send(wait), unknownKind);
    EXPECT_EQ(send(wait), std::nullopt);
    EXPECT_EQ(send(wait), join({tlv("ff4e", {0x01}), kOk}));
}

TEST_F(ReaderCommandHandlerTest, TheOlderInstructionOnlyFaultStillTakesTheNextCommandOfThatInstruction) {
    handler->addFault(CommandFault::Refusal, 0x8A);
    // Another instruction passes untouched and leaves the fault in place for the first 8A command,
    // after which it is used up.
    EXPECT_EQ(send(frame(0x00, 0x06, 0x00)), kOk);
    EXPECT_EQ(send(macCommand(hex("00"), hex("01"))), (Bytes{0x69, 0x85}));
    EXPECT_EQ(send(macCommand(hex("00"), hex("01"))), expectedMac(hex("00"), hex("01")));
}

// ---- the reader's own keys ----

// Keys pressed on the reader while a PIN entry waits: the digits typed (wrong ones too) go out
// as the PIN once enter is pressed; the display shows a star per digit.
TEST_F(ReaderCommandHandlerTest, PinKeysTypedOnTheReaderAreThePinEnterGivesOut) {
    struct Case {
        const char* name;
        std::string keys;  // digits; '<' the correction key, '#' the enter key
        std::string stars;  // the display's PIN line before the last key
        std::optional<std::string> pin;  // what the entry answers with, if it answers
    };
    // In "1234567<#" seven digits less one correction leave 123456. In "12<<<9876#" the third
    // correction finds nothing to remove and does no harm. The thirteenth digit of the last case
    // is ignored. The display pads with underscores to six places, so four digits show as ****__,
    // and grows beyond six when needed.
    const Case cases[] = {
        {"a wrong PIN", "654321#", "[ ****** ]", "654321"},
        {"a correction", "1234567<#", "[ ****** ]", "123456"},
        {"corrections past the first digit", "12<<<9876#", "[ ****__ ]", "9876"},
        {"enter before four digits", "123#", "[ ***___ ]", std::nullopt},
        {"twelve digits at most", "1234567890123#", "[ ************ ]", "123456789012"},
    };
    const Bytes panBlock = hex("0000123456789012");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_FALSE(send(pinCommand(panBlock)));
        ASSERT_TRUE(handler->awaitsPin());
        EXPECT_EQ(handler->screen().back(), "[ ______ ]");
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // The stars are compared before the final enter is pressed, because an accepted enter
            // replaces the PIN line.
            if (i + 1 == c.keys.size()) {
                EXPECT_EQ(handler->screen().back(), c.stars);
            }
            const char key = c.keys[i];
            if (key == '<') {
                handler->pressPinCorrection();
            } else if (key == '#') {
                // Enter reports whether it was accepted: false for "123#", true once at least four
                // digits are in.
                EXPECT_EQ(handler->pressPinEnter(), c.pin.has_value());
            } else {
                handler->pressPinDigit(key);
            }
        }
        // A refused enter must leave the entry open: nothing answered and the PIN still awaited.
        if (!c.pin) {
            EXPECT_TRUE(lastChannel->answers().empty());
            EXPECT_TRUE(handler->awaitsPin());
            continue;
        }
        const Bytes block = *ReaderCrypto::encrypt(kPinKey, ReaderCrypto::pinBlock(*c.pin, panBlock));
        ASSERT_EQ(lastChannel->answers().size(), 1u);
        EXPECT_EQ(lastChannel->answers()[0], join({tlv("ff07", block), kOk}));
        EXPECT_FALSE(handler->awaitsPin());
        // The amount line comes from ff04 of the PIN command, where 000000001000 is shown as
        // 10.00.
        EXPECT_EQ(handler->screen(), (std::vector<std::string>{"金额: 10.00", "密码已输入"}));
    }
}

// Keys pressed while no PIN entry waits are not taken and leave nothing for the next entry.
TEST_F(ReaderCommandHandlerTest, PinKeysWithNoEntryWaitingAreNotTaken) {
    EXPECT_FALSE(handler->awaitsPin());
    EXPECT_FALSE(handler->pressPinDigit('1'));
    EXPECT_FALSE(handler->pressPinCorrection());
    EXPECT_FALSE(handler->pressPinEnter());
    EXPECT_FALSE(send(pinCommand(hex("0000123456789012"))));
    // Six empty places: the '1' pressed before the entry began was not carried into it.
    EXPECT_EQ(handler->screen().back(), "[ ______ ]");
    // An entry is waiting now, yet a key that is not a digit is refused, and so is a correction
    // while no digit has been typed.
    EXPECT_FALSE(handler->pressPinDigit('x'));
    EXPECT_FALSE(handler->pressPinCorrection());
    EXPECT_TRUE(lastChannel->answers().empty());
}

// A whole PIN keyed while no PIN entry waits (after a sale that asked none) is refused and
// forgotten: the next entry still waits for the cardholder, and a PIN keyed then answers it.
TEST_F(ReaderCommandHandlerTest, APinKeyedWithNoEntryWaitingIsRefusedAndTheNextEntryWaits) {
    // The return value tells the caller that no entry took the PIN.
    EXPECT_FALSE(handler->enterPin("123456"));
    const Bytes panBlock = hex("0000123456789012");
    EXPECT_FALSE(send(pinCommand(panBlock)));
    EXPECT_TRUE(handler->awaitsPin());
    EXPECT_TRUE(lastChannel->answers().empty()) << "the refused PIN answered the entry";
    EXPECT_EQ(handler->screen().back(), "[ ______ ]");

    EXPECT_TRUE(handler->enterPin("654321"));
    const Bytes block = *ReaderCrypto::encrypt(kPinKey, ReaderCrypto::pinBlock("654321", panBlock));
    ASSERT_EQ(lastChannel->answers().size(), 1u);
    EXPECT_EQ(lastChannel->answers()[0], join({tlv("ff07", block), kOk}));
    EXPECT_FALSE(handler->awaitsPin());
    EXPECT_FALSE(handler->enterPin("654321")) << "the entry is over";
}

// The cancel key answers the card wait or the PIN entry waiting now with 8E 11; with nothing
// waiting it does nothing, and the next PIN entry waits for keys as usual.
TEST_F(ReaderCommandHandlerTest, TheCancelKeyEndsTheWaitingCommandOnly) {
    const Bytes cancelledOnReader{0x8E, 0x11};
    // No card is presented in this test, so the card wait stays open until the cancel key ends it.
    const Bytes wait = frame(0x01, 0x01, 0x00,
                             join({tlv("ff06", {50}), tlv("ff4e", {0x07}), tlv("9f02", hex("000000001234"))}));
    const Bytes pin = pinCommand(hex("0000123456789012"));
    for (const Bytes* command : {&wait, &pin}) {
        SCOPED_TRACE(command == &wait ? "card wait" : "PIN entry");
        EXPECT_FALSE(send(*command));
        // One digit is typed before cancelling so that the later entry can show whether it was
        // forgotten.
        if (command == &pin) handler->pressPinDigit('1');
        EXPECT_TRUE(handler->pressCancelKey());
        ASSERT_EQ(lastChannel->answers().size(), 1u);
        EXPECT_EQ(lastChannel->answers()[0], cancelledOnReader);
        EXPECT_EQ(handler->commandLog().back().answer, cancelledOnReader);
        EXPECT_EQ(handler->screen().back(), "已取消");
        EXPECT_FALSE(handler->awaitsPin());
    }
    EXPECT_FALSE(handler->pressCancelKey());
    EXPECT_FALSE(send(pin));
    EXPECT_EQ(handler->screen().back(), "[ ______ ]") << "the earlier digit is gone with its entry";
    handler->typePin("123456");
    ASSERT_EQ(lastChannel->answers().size(), 1u);
    // It is enough here that this entry was not cancelled as well; the exact PIN block is checked
    // in other tests.
    EXPECT_NE(lastChannel->answers()[0], cancelledOnReader);
}

}  // namespace
