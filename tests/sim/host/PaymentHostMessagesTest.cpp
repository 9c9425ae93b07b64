// test-labels: threads
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <atomic>
#include <unistd.h>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/OpenFrameJournal.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"

namespace {

using platform::Bytes;
using platform::Json;
using sim::HostCrypto;
using simtest::HostClient;
using simtest::phoneReads;

// The tests encrypt the host's random under this key and unwrap the master key with it, so it has
// to equal the key the host uses in the exchange.
const Bytes kTransportKey(16, 0x22);
// Key management frames name the reader by this serial, trade messages by kHardwareSerial.
const std::string kProductSerial = "R8EMU0000001";
const std::string kHardwareSerial = "HW0000000001";

// Puts the seven-byte header before the data. Answers start with a header of the same length,
// which is why the tests read their payload from offset 7; kmsFrame({}) is the bare header to
// compare with.
Bytes kmsFrame(const Bytes& data) {
    Bytes frame = {0, 0, 0, 0, 0, '0', '0'};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(size_t count) {
    Bytes bytes(count);
    RAND_bytes(bytes.data(), static_cast<int>(count));
    return bytes;
}

// Takes the fields by value because it sets psam_no, replacing one the caller gave. The result is
// the encoded text, so its size is what counts against the host's length limits.
Bytes requestText(Json fields) {
    fields["psam_no"] = kHardwareSerial;
    return platform::TextEncoding::toGB18030(platform::dumpJson(fields, 4));
}

// A request as the phone sends it: the text, then the MAC over the card block and its
// folded MD5 under the terminal's MAC key.
Bytes macRequest(const Bytes& macKey, const Json& fields, const std::string& pan = "") {
    // Encoded once, so that the MAC covers exactly the bytes that are sent.
    const Bytes text = requestText(fields);
    // Without a card number the block is eight zero bytes. With one, the result is dereferenced
    // unchecked, so the caller has to pass a number that cardBlock accepts.
    const auto cardBlock = pan.empty() ? Bytes(8, 0x00) : *HostCrypto::cardBlock(pan);
    return concat(text, *HostCrypto::messageMac(macKey, text, cardBlock));
}

// The two parts of an answer on the trade port: the GB18030 text and the MAC in the last eight
// bytes.
struct Reply {
    Bytes text;
    Bytes mac;
};

Reply split(const Bytes& body) {
    // The min keeps the subtraction from wrapping on a short body: 20 bytes are cut at 12, while 5
    // bytes are cut at 0 and land whole in mac with an empty text.
    const size_t cut = body.size() - std::min<size_t>(8, body.size());
    return {Bytes(body.begin(), body.begin() + static_cast<long>(cut)), Bytes(body.begin() + static_cast<long>(cut), body.end())};
}

// GoogleTest builds a new fixture for each test, so the host, its journal, its keys and its trace
// numbers start afresh and no test depends on another.
class PaymentHostMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.serveMessages();
        // The tests ask the started host for its ports and assume no numbers, so a failed start
        // has to end the test here.
        ASSERT_TRUE(host.start(0, 0));
    }

    // The sign-in reply as the phone reads it.
    Json signIn() {
        // Each call opens its own connection. The function returns a value, which rules out
        // ASSERT, so a failure is recorded by EXPECT and the caller gets an empty object whose
        // fields read as their defaults.
        HostClient client(host.trade().port());
        EXPECT_TRUE(client.send(requestText({{"trans_type", 900}, {"trace", 0}})));
        auto body = client.answer();
        EXPECT_TRUE(body);
        auto json = body ? phoneReads(split(*body).text) : std::nullopt;
        EXPECT_TRUE(json);
        return json.value_or(Json::object());
    }
    // Reads the host's own copy instead of unwrapping the key from a reply. The tests sign in
    // first, so that there is a key to dereference, and a later call sees a renewed key.
    Bytes macKey() { return *host.terminals().byHardwareSerial(kHardwareSerial)->macKey; }

    sim::PaymentHost host;
};

// ---- key management ----

TEST_F(PaymentHostMessagesTest, KeyManagementProvesBothSidesOnOneConnectionAndIssuesTheTerminalsMasterKey) {
    // Both frames go over this one client, because the second has to answer the random the host
    // sent on the same connection.
    HostClient client(host.keyManagement().port());
    const Bytes readerRandom = randomBytes(8);
    ASSERT_TRUE(client.send(kmsFrame(concat(readerRandom, ascii(kProductSerial)))));
    auto first = client.answer();
    ASSERT_TRUE(first);
    // After the header come eight bytes of host proof, at 7 to 14, and the host's eight-byte
    // random, at 15 to 22.
    ASSERT_EQ(first->size(), 7u + 16u);
    EXPECT_EQ(Bytes(first->begin(), first->begin() + 7), kmsFrame({}));
    // The host proves that it holds the transport key by encrypting the reader's random.
    EXPECT_EQ(Bytes(first->begin() + 7, first->begin() + 15), HostCrypto::encrypt(kTransportKey, readerRandom));
    const Bytes hostRandom(first->begin() + 15, first->end());

    // The second frame has the shape of the first, eight bytes and the serial. What marks it as
    // the second is that the eight bytes are the host's random encrypted under the transport key.
    ASSERT_TRUE(client.send(kmsFrame(concat(*HostCrypto::encrypt(kTransportKey, hostRandom), ascii(kProductSerial)))));
    auto second = client.answer();
    ASSERT_TRUE(second);
    // A wrapped master key of 16 bytes, at 7 to 22, and its four-byte check value, at 23 to 26.
    ASSERT_EQ(second->size(), 7u + 20u);
    const auto masterKey = HostCrypto::decrypt(kTransportKey, Bytes(second->begin() + 7, second->begin() + 23));
    ASSERT_TRUE(masterKey);
    EXPECT_EQ(Bytes(second->begin() + 23, second->end()), HostCrypto::checkValue(*masterKey));
    // The key handed out must be the one the host stores, since sign-in later wraps the work keys
    // under it.
    EXPECT_EQ(host.terminals().byProductSerial(kProductSerial)->masterKey, *masterKey);
    // Two frames from the reader and two answers.
    EXPECT_EQ(host.journal().messages().size(), 4u);
}

// A stranger's first frame naming the reader, on another connection, in the middle of the
// reader's exchange: the reader's second frame still proves its own R2 and gets the key.
TEST_F(PaymentHostMessagesTest, AStrangersFrameOnAnotherConnectionLeavesTheReadersExchangeWhole) {
    HostClient reader(host.keyManagement().port());
    ASSERT_TRUE(reader.send(kmsFrame(concat(randomBytes(8), ascii(kProductSerial)))));
    const auto first = reader.answer();
    ASSERT_TRUE(first && first->size() == 7u + 16u);
    const Bytes hostRandom(first->begin() + 15, first->end());

    // The stranger uses the reader's own serial. Were the host's random kept per serial instead of
    // per connection, this frame would replace it and the reader's proof below would no longer
    // match.
    HostClient stranger(host.keyManagement().port());
    ASSERT_TRUE(stranger.send(kmsFrame(concat(randomBytes(8), ascii(kProductSerial)))));
    // Waiting for this answer makes sure the host has dealt with the stranger's frame before the
    // reader goes on.
    ASSERT_TRUE(stranger.answer());

    ASSERT_TRUE(reader.send(kmsFrame(concat(*HostCrypto::encrypt(kTransportKey, hostRandom), ascii(kProductSerial)))));
    const auto second = reader.answer();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 7u + 20u) << "a master key and its check value, not a first answer";
    const auto masterKey = HostCrypto::decrypt(kTransportKey, Bytes(second->begin() + 7, second->begin() + 23));
    ASSERT_TRUE(masterKey);
    EXPECT_EQ(host.terminals().byProductSerial(kProductSerial)->masterKey, *masterKey);
}

TEST_F(PaymentHostMessagesTest, KeyManagementWithAWrongHostProofIssuesNoKey) {
    HostClient client(host.keyManagement().port());
    // Copied before the exchange, to show at the end that the stored key did not change.
    const Bytes before = host.terminals().byProductSerial(kProductSerial)->masterKey;
    ASSERT_TRUE(client.send(kmsFrame(concat(randomBytes(8), ascii(kProductSerial)))));
    ASSERT_TRUE(client.answer());
    // Random bytes stand where the proof belongs. The frame is still well formed, so the host
    // starts a new exchange: its answer is 23 bytes long and not the 27 that carry a key.
    ASSERT_TRUE(client.send(kmsFrame(concat(randomBytes(8), ascii(kProductSerial)))));
    auto second = client.answer();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 7u + 16u) << "taken for a new first frame, never a key";
    EXPECT_EQ(host.terminals().byProductSerial(kProductSerial)->masterKey, before);
}

struct KmsScriptCase {
    const char* name;
    sim::KeyManagementScript script;
};

// Takes the running host from the fixture and the script from the parameter interface, so the
// tests above need no parameter.
class KeyManagementScriptTest : public PaymentHostMessagesTest, public ::testing::WithParamInterface<KmsScriptCase> {};

TEST_P(KeyManagementScriptTest, FirstExchangeFailsAsScripted) {
    host.keyManagementService().setScript(GetParam().script);
    HostClient client(host.keyManagement().port());
    const Bytes readerRandom = randomBytes(8);
    ASSERT_TRUE(client.send(kmsFrame(concat(readerRandom, ascii(kProductSerial)))));
    // The silent case waits out its whole limit, so it gets a short one. The other cases return as
    // soon as an answer comes and can afford a long limit against a slow machine.
    const auto first = client.answer(GetParam().script == sim::KeyManagementScript::Silence ? 300 : 30000);
    switch (GetParam().script) {
        case sim::KeyManagementScript::BadServerProof:
            ASSERT_TRUE(first);
            ASSERT_EQ(first->size(), 23u);
            // The length is right and only the proof is wrong, so a reader that checked nothing
            // but the size would be taken in.
            EXPECT_NE(Bytes(first->begin() + 7, first->begin() + 15), HostCrypto::encrypt(kTransportKey, readerRandom));
            break;
        case sim::KeyManagementScript::ShortAnswer:
            ASSERT_TRUE(first);
            // Shorter than the header alone.
            EXPECT_LT(first->size(), 7u);
            break;
        case sim::KeyManagementScript::CloseAfterFirstFrame:
            ASSERT_TRUE(first);
            EXPECT_EQ(first->size(), 23u);
            // The result of the send is not checked, because the host may have closed the
            // connection already or may do so during the send. What counts is that no answer
            // follows.
            client.send(kmsFrame(concat(randomBytes(8), ascii(kProductSerial))));
            EXPECT_FALSE(client.answer());
            break;
        // Silence: the request is taken in and nothing comes back.
        default:
            EXPECT_FALSE(first);
            break;
    }
    // Silence sends no answer at all, so the booking cannot hang on one having been sent.
    EXPECT_FALSE(host.journal().messages().empty()) << "the request is booked whatever the script";
}

INSTANTIATE_TEST_SUITE_P(Scripts, KeyManagementScriptTest,
                         ::testing::Values(KmsScriptCase{"BadServerProof", sim::KeyManagementScript::BadServerProof},
                                           KmsScriptCase{"ShortAnswer", sim::KeyManagementScript::ShortAnswer},
                                           KmsScriptCase{"CloseAfterFirstFrame", sim::KeyManagementScript::CloseAfterFirstFrame},
                                           KmsScriptCase{"Silence", sim::KeyManagementScript::Silence}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sign-in ----

Bytes unwrapKey(const Bytes& masterKey, const Json& reply, const char* name, bool* checkValueRight) {
    const auto data = HostCrypto::fromHex(reply.value(name, std::string()));
    // Sixteen bytes of wrapped key and four of check value. For a missing field, bad hex or
    // another length the result is an empty key and *checkValueRight is left as it was, so the
    // caller's starting value decides what that means.
    if (!data || data->size() != 20) return {};
    const auto key = HostCrypto::decrypt(masterKey, Bytes(data->begin(), data->begin() + 16)).value_or(Bytes{});
    *checkValueRight = HostCrypto::checkValue(key) == Bytes(data->begin() + 16, data->end());
    return key;
}

TEST_F(PaymentHostMessagesTest, SignInHandsOutThreeWorkKeysUnderTheMasterKeyAndTheTerminalsIdentifiers) {
    const Json reply = signIn();
    const auto terminal = *host.terminals().byHardwareSerial(kHardwareSerial);
    EXPECT_EQ(reply.value("return_code", ""), "00");
    EXPECT_EQ(reply.value("trans_name", ""), "签到");
    EXPECT_EQ(reply.value("merchant_name", ""), "测试商户");
    EXPECT_EQ(reply.value("merchant_id", ""), terminal.merchantId);
    EXPECT_EQ(reply.value("terminal_id", ""), terminal.terminalId);
    EXPECT_EQ(reply.value("lBatchNo", ""), "000001");
    // The default of -1 makes a missing trace fail instead of passing for a number.
    EXPECT_EQ(reply.value("trace", -1), 1);
    EXPECT_EQ(reply.value("EMVParaVer", -1), host.tradeService().emvParameters().aidVersion());
    EXPECT_EQ(reply.value("EMVKeyVer", -1), host.tradeService().emvParameters().caKeyVersion());
    // All start false, so a key that could not be unwrapped fails the check below instead of being
    // passed over.
    bool checks[3] = {};
    EXPECT_EQ(unwrapKey(terminal.masterKey, reply, "MacKey", &checks[0]), terminal.macKey);
    EXPECT_EQ(unwrapKey(terminal.masterKey, reply, "MagKey", &checks[1]), terminal.trackKey);
    EXPECT_EQ(unwrapKey(terminal.masterKey, reply, "PinKey", &checks[2]), terminal.pinKey);
    EXPECT_TRUE(checks[0] && checks[1] && checks[2]);

    // No message has been MAC'd with this key yet, so the second sign-in must hand out the same
    // one.
    const Bytes firstMacKey = *terminal.macKey;
    const Json again = signIn();
    EXPECT_EQ(macKey(), firstMacKey) << "keys not used yet are handed out again";
    EXPECT_EQ(unwrapKey(terminal.masterKey, again, "MacKey", &checks[0]), firstMacKey);
    // Two sign-ins give two entries here: the answers are not in this count.
    EXPECT_EQ(host.journal().messagesOfType(900).size(), 2u);
}

// The scripts run one after another on the same host, each set call replacing the script before
// it. Every sign-in opens its own connection, so no state of a connection carries over.
TEST_F(PaymentHostMessagesTest, SignInScripts) {
    host.tradeService().setSignInScript(sim::SignInScript::Decline);
    Json declined = signIn();
    EXPECT_EQ(declined.value("return_code", ""), "05");
    EXPECT_FALSE(declined.contains("MacKey"));
    // A decline must leave out the keys and the trace, so that the phone has nothing to take over
    // from it.
    EXPECT_FALSE(declined.contains("trace"));

    host.tradeService().setSignInScript(sim::SignInScript::WithoutTraceAndBatch);
    Json bare = signIn();
    EXPECT_EQ(bare.value("return_code", ""), "00");
    for (const char* key : {"trace", "lBatchNo", "merchant_id", "terminal_id", "merchant_name"}) EXPECT_FALSE(bare.contains(key)) << key;
    EXPECT_TRUE(bare.contains("MacKey"));

    host.tradeService().setSignInScript(sim::SignInScript::WrongCheckValue);
    Json wrong = signIn();
    const auto terminal = *host.terminals().byHardwareSerial(kHardwareSerial);
    // Starts true, so that it can turn false only through the comparison in unwrapKey. The key
    // itself still unwraps correctly; the check value alone is wrong.
    bool checkRight = true;
    EXPECT_EQ(unwrapKey(terminal.masterKey, wrong, "PinKey", &checkRight), terminal.pinKey);
    EXPECT_FALSE(checkRight);
}

// Frames of the longest size from no known reader are counted and answered, never journaled:
// a few of them on each port show it as well as a flood would.
TEST_F(PaymentHostMessagesTest, FramesWithoutMacAreJournaledOnlyOnceKnownGood) {
    constexpr int kFrames = 10;
    // Serials are counted as well as bodies, because the long key frame carries its filler where
    // the serial stands.
    const auto journaledBytes = [&] {
        size_t total = 0;
        for (const auto& message : host.journal().messages()) total += message.body.size() + message.serial.size();
        return total;
    };
    // The 200 bytes leave room for the other fields and the layout of the JSON. requestText adds
    // the known terminal's serial, so the padding is what sets this frame apart from the sign-in
    // at the end, which is journaled.
    Json padded = {
        {"trans_type", 900}, {"trace", 0}, {"padding", std::string(sim::TlsServer::kMaxRequestLength - 200, 'x')}};
    // Header 7, random 8 and a serial of the maximum less 100 make a frame 85 bytes below the
    // limit.
    const Bytes largeKeyFrame = kmsFrame(concat(randomBytes(8), Bytes(sim::TlsServer::kMaxRequestLength - 100, 'R')));
    const struct {
        uint16_t port;
        Bytes frame;
    } floods[] = {{host.trade().port(), requestText(padded)}, {host.keyManagement().port(), largeKeyFrame}};
    for (const auto& flood : floods) {
        HostClient client(flood.port);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(client.send(flood.frame));
            // All frames of a flood share one connection, so an answer to each also shows that the
            // host keeps the connection open.
            ASSERT_TRUE(client.answer()) << "frame " << i;
        }
    }
    // Short frames that name no known reader.
    HostClient trade(host.trade().port());
    // Built without requestText, which would replace the unknown psam_no with the known serial.
    ASSERT_TRUE(
        trade.send(platform::TextEncoding::toGB18030(platform::dumpJson({{"trans_type", 900}, {"psam_no", "HW9"}}))));
    EXPECT_EQ(phoneReads(split(*trade.answer()).text)->value("return_code", ""), "03");
    HostClient keys(host.keyManagement().port());
    ASSERT_TRUE(keys.send(kmsFrame(concat(randomBytes(8), ascii("R8EMU9999999")))));
    // An unknown reader gets a bare header ending in '0', '1', where a good answer has '0', '0'.
    EXPECT_EQ(keys.answer(), (Bytes{0, 0, 0, 0, 0, '0', '1'}));

    EXPECT_EQ(journaledBytes(), 0u);
    // Ten frames on each of two ports and the two short ones: 22.
    EXPECT_EQ(host.journal().refusedFrameCount(), 2 * kFrames + 2);
    // A good sign-in after the flood shows that the zero above comes from the refusals and not
    // from a journal that records nothing.
    EXPECT_EQ(signIn().value("return_code", ""), "00");
    EXPECT_EQ(host.journal().messagesOfType(900, "in").size(), 1u) << "a known reader's sign-in is journaled";
}

// A flood of sign-ins naming the known terminal, each as long as a sign-in may be: the journal
// keeps the newest kKeptFrames of them, each cut to kKeptBytes, and the terminal's work keys,
// in use, stay its own until they are old enough to be renewed. A few more frames than are kept
// show the bound.
TEST(SignInFloodTest, SignInsCostBoundedDiskAndLeaveTheKeysInUse) {
    // The process id keeps test runs at the same time apart. A file left by an earlier run is
    // removed, because the journal would open it with its old messages.
    const auto path = std::filesystem::temp_directory_path() / ("sign_in_flood_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    sim::PaymentHost host(path.string());
    host.serveMessages();
    ASSERT_TRUE(host.start(0, 0));
    HostClient client(host.trade().port());
    // Sends on the one shared connection and gives the return code, or an empty string when there
    // is no readable answer, which then fails the caller's comparison.
    auto answerCode = [&](const Bytes& request) {
        EXPECT_TRUE(client.send(request));
        const auto body = client.answer();
        const auto json = body ? phoneReads(split(*body).text) : std::nullopt;
        return json ? json->value("return_code", "") : "";
    };
    const Bytes signInFrame = requestText({{"trans_type", 900}, {"trace", 0}});
    ASSERT_EQ(answerCode(signInFrame), "00");
    const Bytes keyInUse = *host.terminals().byHardwareSerial(kHardwareSerial)->macKey;
    int64_t trace = 1;
    // A parameter request MAC'd with the key of the first sign-in, so "00" shows that the host
    // still holds that key. The trace goes up with every call, starting at 2.
    auto page = [&] { return macRequest(keyInUse, {{"trans_type", 906}, {"trace", ++trace}, {"EMVParaVer", 0}, {"EMVKeyVer", 0}}); };
    // This puts the key to use. Otherwise the flood could leave it alone merely because it was
    // unused, and its age would not be tested.
    ASSERT_EQ(answerCode(page()), "00");
    // Measured after the first messages, so that the file's basic structure is not counted as
    // growth.
    const auto sizeBefore = std::filesystem::file_size(path);

    Json padded = {{"trans_type", 900}, {"trace", 0}, {"padding", ""}};
    // The request with empty padding gives the length of everything else. Each 'x' is one byte in
    // GB18030, so filling the rest hits the limit exactly, as the next assertion confirms.
    padded["padding"] = std::string(sim::TradeService::kMaxSignInLength - requestText(padded).size(), 'x');
    const Bytes longest = requestText(padded);
    ASSERT_EQ(longest.size(), sim::TradeService::kMaxSignInLength);
    constexpr size_t kFrames = sim::OpenFrameJournal::kKeptFrames + 10;
    for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(answerCode(longest), "00") << "frame " << i;

    // The frames and answers kept, each within kKeptBytes, and the file's own pages: well below
    // what the frames would take kept whole.
    constexpr size_t kKeptDisk = 2 * sim::OpenFrameJournal::kKeptFrames * sim::OpenFrameJournal::kKeptBytes + 64 * 1024;
    EXPECT_LT(std::filesystem::file_size(path) - sizeBefore, kKeptDisk);
    const auto signIns = host.journal().messagesOfType(900, "in");
    // With the short sign-in before it, the flood makes kKeptFrames + 11 requests, so the eleven
    // oldest are gone.
    EXPECT_EQ(signIns.size(), sim::OpenFrameJournal::kKeptFrames);
    // The newest are kept (the short sign-in before the flood is gone), each cut to its bound.
    for (const auto& kept : signIns) ASSERT_EQ(kept.body.size(), sim::OpenFrameJournal::kKeptBytes);
    // The key is in use but too young, so none of the sign-ins in the flood may have replaced it.
    EXPECT_EQ(host.terminals().byHardwareSerial(kHardwareSerial)->macKey, keyInUse);
    EXPECT_EQ(answerCode(page()), "00") << "the terminal's keys still check";

    // Keys old enough and used are renewed by the next sign-in; keys not used yet are not.
    host.tradeService().keyRenewal().setMinimumAge({});
    // With no minimum age the key is old enough at once, and page() has used it, so this sign-in
    // renews it.
    ASSERT_EQ(answerCode(signInFrame), "00");
    const Bytes renewed = *host.terminals().byHardwareSerial(kHardwareSerial)->macKey;
    EXPECT_NE(renewed, keyInUse);
    // No message was MAC'd with the renewed key, so a further sign-in hands it out again although
    // the minimum age is still zero.
    ASSERT_EQ(answerCode(signInFrame), "00");
    EXPECT_EQ(host.terminals().byHardwareSerial(kHardwareSerial)->macKey, renewed);
    std::filesystem::remove(path);
}

// ---- MAC'd messages ----

TEST_F(PaymentHostMessagesTest, MacdMessageIsCheckedWithTheCardBlockAndAnsweredWithAReplyMac) {
    signIn();
    HostClient client(host.trade().port());
    const std::string pan = "6222021234567890128";
    // The card number goes in twice, as a field the host reads and as the card block of the MAC.
    // The amount is in cents: "000000001234" moves 1234.
    ASSERT_TRUE(client.send(macRequest(macKey(), {{"trans_type", 920}, {"trace", 7}, {"pan", pan}, {"EMVTC", "0A0B"}, {"amount", "000000001234"}}, pan)));
    auto body = client.answer();
    ASSERT_TRUE(body);
    const Reply reply = split(*body);
    // A reply's MAC is made without a card block, unlike the request's.
    EXPECT_EQ(reply.mac, HostCrypto::messageMac(macKey(), reply.text, std::nullopt));
    EXPECT_EQ(phoneReads(reply.text)->value("return_code", ""), "00");
    EXPECT_EQ(host.journal().netDebit(pan), 1234);
    // The terminal takes over the trace of the message it sent.
    EXPECT_EQ(host.terminals().byHardwareSerial(kHardwareSerial)->trace, 7);

    // The same message with the MAC over the zero card block is refused and moves nothing.
    ASSERT_TRUE(client.send(macRequest(macKey(), {{"trans_type", 920}, {"pan", pan}, {"EMVTC", "0A0B"}, {"amount", "000000001234"}})));
    body = client.answer();
    ASSERT_TRUE(body);
    // The refusal arrives on the same connection, so a wrong MAC does not close it.
    EXPECT_EQ(phoneReads(split(*body).text)->value("return_code", ""), "A0");
    EXPECT_EQ(host.journal().netDebit(pan), 1234);
}

struct FaultCase {
    const char* name;
    sim::MessageFault fault;
};

class MessageFaultTest : public PaymentHostMessagesTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MessageFaultTest, RunsOnceAfterTheMessageWasBooked) {
    signIn();
    const std::string pan = "6222021234567890128";
    // Bound to type 920 and set after the sign-in, so the first record below is the message that
    // meets it.
    host.tradeService().addFault(920, GetParam().fault);
    HostClient client(host.trade().port());
    // A contactless record: sent again, it is answered like the first and moves nothing more.
    const Bytes request =
        macRequest(macKey(), {{"trans_type", 920}, {"trace", 8}, {"pan", pan}, {"EMVTC", "0A0B"}, {"amount", "000000000100"}},
                   pan);
    ASSERT_TRUE(client.send(request));
    const bool silent = GetParam().fault == sim::MessageFault::Silence;
    const auto body = client.answer(silent ? 300 : 30000);
    // The same for every fault: the money has moved even when the phone hears nothing. That is why
    // the phone must be able to send the record again.
    EXPECT_EQ(host.journal().netDebit(pan), 100);
    switch (GetParam().fault) {
        case sim::MessageFault::Close:
        case sim::MessageFault::Silence: EXPECT_FALSE(body); break;
        case sim::MessageFault::BadMac:
            ASSERT_TRUE(body);
            // The text stays readable, so the MAC is the one thing that tells the phone not to
            // trust the answer.
            EXPECT_NE(split(*body).mac, HostCrypto::messageMac(macKey(), split(*body).text, std::nullopt));
            EXPECT_TRUE(phoneReads(split(*body).text));
            break;
        case sim::MessageFault::NotJson:
            ASSERT_TRUE(body);
            // The reverse of BadMac: the MAC is right and the text cannot be read as JSON.
            EXPECT_EQ(split(*body).mac, HostCrypto::messageMac(macKey(), split(*body).text, std::nullopt));
            EXPECT_FALSE(phoneReads(split(*body).text));
            break;
        case sim::MessageFault::TooShort:
            ASSERT_TRUE(body);
            // Too short to hold even the MAC.
            EXPECT_LT(body->size(), 8u);
            break;
    }
    // The fault was used up: the next message on a fresh connection is answered normally.
    HostClient next(host.trade().port());
    ASSERT_TRUE(next.send(request));
    const auto normal = next.answer();
    ASSERT_TRUE(normal);
    EXPECT_EQ(split(*normal).mac, HostCrypto::messageMac(macKey(), split(*normal).text, std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Faults, MessageFaultTest,
                         ::testing::Values(FaultCase{"Close", sim::MessageFault::Close},
                                           FaultCase{"Silence", sim::MessageFault::Silence},
                                           FaultCase{"BadMac", sim::MessageFault::BadMac},
                                           FaultCase{"NotJson", sim::MessageFault::NotJson},
                                           FaultCase{"TooShort", sim::MessageFault::TooShort}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaymentHostMessagesTest, ConnectionsAtOnceBookEveryMessageAndMovement) {
    signIn();
    // Fetched once before the threads start, so they share a constant and do not read the terminal
    // store while the host updates it.
    const Bytes key = macKey();
    const std::string pan = "6222021234567890128";
    constexpr int kClients = 4;
    constexpr int kMessages = 10;
    std::vector<std::thread> clients;
    std::atomic<int> approved{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            HostClient client(host.trade().port());
            for (int m = 0; m < kMessages; ++m) {
                // Each message gets its own trace, from 100 to 139 (client 3, message 9: 100 + 30
                // + 9). They stay below 256, so the single byte in EMVTC differs too and no record
                // passes for a repeat.
                const int trace = 100 + c * kMessages + m;
                const Json record = {{"trans_type", 920}, {"trace", trace}, {"pan", pan},
                                     {"EMVTC", sim::HostCrypto::hex({static_cast<uint8_t>(trace)})},
                                     {"amount", "000000000010"}};
                // A client that cannot send just stops; its missing approvals show in the count
                // after the join.
                if (!client.send(macRequest(key, record, pan)))
                    return;
                const auto body = client.answer();
                if (body && phoneReads(split(*body).text).value_or(Json::object()).value("return_code", "") == "00") ++approved;
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(approved, kClients * kMessages);
    // Forty records of 10 cents: 400. A lost update between connections would leave less.
    EXPECT_EQ(host.journal().netDebit(pan), 10 * kClients * kMessages);
    EXPECT_EQ(host.journal().messagesOfType(920, "in").size(), static_cast<size_t>(kClients * kMessages));
    EXPECT_EQ(host.journal().messagesOfType(920, "out").size(), static_cast<size_t>(kClients * kMessages));
    // The highest trace, 139, need not be the last to arrive, so the host has to keep the greatest
    // and not the latest.
    EXPECT_EQ(host.terminals().byHardwareSerial(kHardwareSerial)->trace, 100 + kClients * kMessages - 1);
}

TEST_F(PaymentHostMessagesTest, SalesAtOnceNeverSpendMoreThanTheCardHolds) {
    const simtest::CardRequests requests(host);
    const auto& card = sim::TestCards::lowBalance();  // 10.00 on it
    constexpr int kClients = 5;
    std::vector<std::thread> clients;
    std::atomic<int> approved{0};
    std::atomic<int> refused{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            // Each sale has its own trace, so none can be refused as a repeat and the balance
            // alone decides.
            const auto reply = requests.send(simtest::CardRequests::trade(requests.stripe(card, card.pin), 901, 200 + c, 400));
            const std::string code = reply.value_or(Json::object()).value("return_code", "");
            if (code == "00") ++approved;
            if (code == "51") ++refused;
        });
    }
    for (auto& client : clients) client.join();
    // Two sales of 400 take 800 of the 1000 cents; a third would need 1200. If the balance check
    // and the booking were not one step, more could pass.
    EXPECT_EQ(approved, 2);
    // Counting the refusals as well shows that the other three were answered "51" and did not just
    // fail to connect.
    EXPECT_EQ(refused, kClients - 2);
    EXPECT_EQ(host.journal().netDebit(card.pan), 800);
}

TEST_F(PaymentHostMessagesTest, RequestShorterThanAMacClosesTheConnectionAndIsCounted) {
    HostClient client(host.trade().port());
    // Two bytes cannot hold the eight of a MAC, so there is no request to answer, and the host
    // counts it with the refused MACs.
    ASSERT_TRUE(client.send(Bytes{'{', '}'}));
    EXPECT_FALSE(client.answer());
    EXPECT_TRUE(host.journal().messages().empty());
    EXPECT_EQ(host.journal().refusedMacCount(), 1);
}

// ---- EMV parameter pages ----

struct EnvelopeRecord {
    // The four tag bytes in hex, such as "00000001". The tests read these digits as a decimal
    // version number.
    std::string tag;
    Bytes body;
};

// Splits a page into its records: four tag bytes, two length bytes with the high one first, then
// the body. Text that is not hex gives no records.
std::vector<EnvelopeRecord> envelope(const std::string& hex) {
    std::vector<EnvelopeRecord> records;
    const Bytes bytes = HostCrypto::fromHex(hex).value_or(Bytes{});
    size_t offset = 0;
    while (offset + 6 <= bytes.size()) {
        // Length bytes 01 02 mean 1 * 256 + 2 = 258.
        const size_t length = static_cast<size_t>(bytes[offset + 4] << 8 | bytes[offset + 5]);
        // A length that runs past the end stops the reading; the records before it are kept.
        if (offset + 6 + length > bytes.size()) break;
        records.push_back({HostCrypto::hex(Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset) + 4)),
                           Bytes(bytes.begin() + static_cast<long>(offset) + 6, bytes.begin() + static_cast<long>(offset + 6 + length))});
        offset += 6 + length;
    }
    return records;
}

// Asks for pages as the phone does until both versions reach the announced ones (at most
// `limit` pages); the records in order.
std::pair<std::vector<EnvelopeRecord>, std::vector<EnvelopeRecord>> download(HostClient& client, const Bytes& macKey,
                                                                             int aidTarget, int keyTarget, int limit,
                                                                             int* pages) {
    std::vector<EnvelopeRecord> aids, keys;
    int aidVersion = 0, keyVersion = 0;
    // Goes on while either kind is behind its target. The limit ends the loop when the host's
    // versions never move, and *pages then equals it.
    for (*pages = 0; *pages < limit && (aidVersion < aidTarget || keyVersion < keyTarget); ++*pages) {
        // The trace starts at 2, after the 1 handed out by the first sign-in.
        EXPECT_TRUE(client.send(macRequest(macKey, {{"trans_type", 906}, {"trace", 2 + *pages}, {"EMVParaVer", aidVersion}, {"EMVKeyVer", keyVersion}})));
        auto body = client.answer();
        if (!body) break;
        const Reply reply = split(*body);
        EXPECT_EQ(reply.mac, HostCrypto::messageMac(macKey, reply.text, std::nullopt));
        const Json json = phoneReads(reply.text).value_or(Json::object());
        for (auto& record : envelope(json.value("EMVPara", ""))) {
            // The version of the last record read goes into the next request, which asks for what
            // lies above it. A page without records leaves it unchanged, and the same page is
            // asked for again.
            aidVersion = std::stoi(record.tag);
            aids.push_back(record);
        }
        for (auto& record : envelope(json.value("EMVKey", ""))) {
            keyVersion = std::stoi(record.tag);
            keys.push_back(record);
        }
    }
    return {aids, keys};
}

TEST_F(PaymentHostMessagesTest, EmvPagesCarryEveryRecordAboveTheRequestedVersionsAFewAtATime) {
    const Json signedIn = signIn();
    HostClient client(host.trade().port());
    int pages = 0;
    // The targets come from the sign-in reply, as they do for the phone. The limit of 10 is well
    // above the two pages needed, so it cannot be what ends the download.
    auto [aids, keys] = download(client, macKey(), signedIn.value("EMVParaVer", 0), signedIn.value("EMVKeyVer", 0), 10, &pages);
    const auto& store = host.tradeService().emvParameters();
    EXPECT_EQ(pages, 2) << "three records of each kind, two a page";
    // An ASSERT on both sizes, because the loops below index the store by the downloaded position.
    ASSERT_EQ(aids.size(), store.aids().size());
    ASSERT_EQ(keys.size(), store.caKeys().size());
    for (size_t i = 0; i < aids.size(); ++i) {
        EXPECT_EQ(std::stoi(aids[i].tag), store.aids()[i].version);
        EXPECT_EQ(aids[i].body, sim::EmvParameterStore::tlvBody(store.aids()[i]));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(std::stoi(keys[i].tag), store.caKeys()[i].version);
        EXPECT_EQ(keys[i].body, sim::EmvParameterStore::tlvBody(store.caKeys()[i]));
    }
    EXPECT_EQ(host.journal().messagesOfType(906).size(), 2u);
}

TEST_F(PaymentHostMessagesTest, EmvPageScripts) {
    signIn();
    HostClient client(host.trade().port());
    int pages = 0;
    host.tradeService().setEmvPageScript(sim::EmvPageScript::VersionsNeverAdvance);
    auto [noAids, noKeys] = download(client, macKey(), 3, 3, 4, &pages);
    // The versions stay at 0, below the target of 3, so the limit of four pages is what ends the
    // download.
    EXPECT_EQ(pages, 4);
    EXPECT_TRUE(noAids.empty() && noKeys.empty());

    host.tradeService().setEmvPageScript(sim::EmvPageScript::MalformedRecord);
    auto [aids, keys] = download(client, macKey(), 3, 3, 10, &pages);
    // The broken record is broken inside its body; its envelope length is right, so the records
    // after it are still found.
    ASSERT_EQ(aids.size(), 3u);
    EXPECT_EQ(aids[0].tag, "00000001") << "the broken record keeps its version";
    // The length byte 0x20 announces 32 bytes and a single one follows.
    EXPECT_EQ(aids[0].body, (Bytes{0x9F, 0x06, 0x20, 0xA0}));
    EXPECT_EQ(aids[1].body, sim::EmvParameterStore::tlvBody(host.tradeService().emvParameters().aids()[1]));
}

// ---- journal file ----

TEST(PaymentHostJournalTest, JournalFileKeepsTheMessagesAfterTheHostStops) {
    const auto path = std::filesystem::temp_directory_path() / ("payment_host_journal_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    {
        // The inner block destroys the client and then the host before the file is opened again,
        // so what is read below was written by a host that has stopped.
        sim::PaymentHost host(path.string());
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        HostClient client(host.trade().port());
        ASSERT_TRUE(client.send(requestText({{"trans_type", 900}})));
        ASSERT_TRUE(client.answer());
    }
    // A journal of its own over the same file: the counts come from disk and not from the host's
    // memory.
    sim::HostJournal reopened(path.string());
    EXPECT_EQ(reopened.messagesOfType(900, "in").size(), 1u);
    EXPECT_EQ(reopened.messagesOfType(900, "out").size(), 1u);
    std::filesystem::remove(path);
}

}  // namespace
