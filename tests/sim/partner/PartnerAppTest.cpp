// The partner peer: its calls carry every parameter encoded and a signature over the text up
// to "avac", and it tells a well-signed answer from a tampered one.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "sim/partner/PartnerApp.h"

using sim::PartnerApp;

namespace {

// MD5("abc") = 900150983cd24fb0 d6963f7d28e17f72; folded: byte i xor byte i+8.
TEST(PartnerAppTest, FoldedDigestOfAKnownText) { EXPECT_EQ(PartnerApp::foldedMD5Hex("abc"), "46976FE5143330C2"); }

// The call leaves orderid, amount, tradeOrin and tradeOrinKey alone, so the values expected for
// them below are the defaults of Call. The arg holds an ampersand, an equals sign, a space and a
// multibyte character, which would break the query if one went in unencoded.
TEST(PartnerAppTest, CallCarriesEveryParameterAndSignsUpToAvac) {
    PartnerApp partner;
    PartnerApp::Call call;
    call.tradetype = "902";
    call.tradenum = "000123";
    call.systemnum = "123456789012";
    call.currenttime = "20261212201500";
    call.endtime = "20261212210000";
    call.arg = "a&b=c 中";
    const std::string url = partner.callURL(call);

    const auto parsed = platform::URL::parse(url);
    ASSERT_TRUE(parsed);
    const std::string query = parsed->query().value_or("");
    // The signed text runs from the start of the query to the last letter of "avac", and the next
    // check demands that the sign parameter follows at once and ends the query. A parameter added
    // after "avac" would therefore fail here.
    const size_t end = query.find("avac") + 4;
    EXPECT_EQ(query.substr(end), "&sign=" + PartnerApp::foldedMD5Hex(query.substr(0, end)));
    const std::map<std::string, std::string> expected = {
        {"appid", "0000000001"},           {"tradetype", "902"},          {"tradenum", "000123"},
        {"systemnum", "123456789012"},     {"orderid", "ORDER-0001"},     {"amount", "1234"},
        {"currenttime", "20261212201500"}, {"endtime", "20261212210000"}, {"tradeOrin", "partner"},
        {"tradeOrinKey", "P0001"},         {"arg", "a&b=c 中"},           {"x-success", partner.answerAddress()},
    };
    // Values are compared after parsing has decoded them. An unencoded ampersand would cut arg
    // down to "a".
    for (const auto& [key, value] : expected) EXPECT_EQ(parsed->queryValue(key), value) << key;
}

// A call is made at the phone's time, which the app compares with its clock.
TEST(PartnerAppTest, CallCarriesThePhonesTimeWhenItIsMade) {
    // The times are 14 digits from year down to second, so comparing them as text orders them by
    // time. Taking one before and one after the call brackets its default without freezing the
    // clock.
    const std::string before = PartnerApp::timeNow();
    const PartnerApp::Call call;
    const std::string after = PartnerApp::timeNow();
    ASSERT_TRUE(call.currenttime);
    EXPECT_EQ(call.currenttime->size(), 14u);
    EXPECT_GE(*call.currenttime, before);
    EXPECT_LE(*call.currenttime, after);
    // It follows the wall clock the app reads, moved as tests move it.
    platform::Clock::setWallOffset(std::chrono::hours(24));
    const PartnerApp::Call tomorrow;
    // The offset belongs to the clock, not to this test, so it is taken back as soon as the call
    // has read its time. Left in place, it would move later tests a day ahead.
    platform::Clock::setWallOffset({});
    EXPECT_GT(*tomorrow.currenttime, after);
}

// The signed text is the thirteen pairs from appid to authnum, then arg. The fields from payPan to
// posSN travel in the query but stay out of the signature.
TEST(PartnerAppTest, AnswerSignatureIsCheckedOverTheThirteenPairsAndArg) {
    const std::string pairs =
        "appid=1&tradetype=901&orderid=o&mid=m&tid=t&amount=100&result=0&resultdesc=ok&tradedate=1212"
        "&tradetime=201500&tradenum=7&systemnum=s&authnum=a";
    // Signed over the values as they are, "&" included; the query carries them encoded.
    std::string sign = PartnerApp::foldedMD5Hex(pairs + "&arg=x&y");
    // foldedMD5Hex gives capitals, so a lower-case copy shows that the check ignores case. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    for (char& c : sign) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string tail =
        "&payPan=&lBathch_no=&old_trace=&expire_date=&bank_id=&bank_name=A%26B&merchant_name="
        "&posSN=&arg=x%26y&sign=" +
        sign;
    const std::string prefix = "partnerapp://answer?";

    const auto good = PartnerApp::readAnswer(prefix + pairs + tail, prefix);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->signatureValid);
    EXPECT_EQ(good->values.at("bank_name"), "A&B");
    EXPECT_EQ(good->values.at("arg"), "x&y");

    // Only the amount changes, 100 to 999, under the old signature. The answer is still returned
    // with its values, so a caller has to look at signatureValid and not just at whether there is
    // an answer.
    const auto tampered =
        PartnerApp::readAnswer(prefix +
                                   "appid=1&tradetype=901&orderid=o&mid=m&tid=t&amount=999"
                                   "&result=0&resultdesc=ok&tradedate=1212&tradetime=201500&tradenum=7"
                                   "&systemnum=s&authnum=a" +
                                   tail,
                               prefix);
    ASSERT_TRUE(tampered);
    EXPECT_FALSE(tampered->signatureValid);
    EXPECT_FALSE(PartnerApp::readAnswer("other://answer?appid=1", prefix));
}

// The application is shared by the whole process, so it is reset before and after the test. The
// answer opened here carries no sign and is kept all the same: keeping an answer does not depend
// on its signature.
TEST(PartnerAppTest, InstalledPartnerKeepsItsAnswersAndRefusesOtherURLs) {
    platform::Application::shared().reset();
    PartnerApp partner;
    partner.install();
    EXPECT_TRUE(platform::Application::shared().openURL(partner.answerAddress() + "appid=1&result=1"));
    EXPECT_FALSE(platform::Application::shared().openURL("tel:10086"));
    ASSERT_EQ(partner.answers().size(), 1u);
    EXPECT_EQ(partner.answers()[0].values.at("result"), "1");
    platform::Application::shared().reset();
}

}  // namespace
