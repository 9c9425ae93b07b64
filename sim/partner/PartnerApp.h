#pragma once
// A partner application on the same phone: it builds signed call-in URLs, opens them in the
// point-of-sale application, and takes the answer URLs sent back to its own scheme, checking
// each answer's signature.
//
// The call is "<target>?" followed by the pairs in the order of Call, each value
// percent-encoded, then "end=avac" closing the signed text and last "sign=" with the 16
// upper-case hex digits of the folded MD5 (the 16-byte MD5 with byte i xor byte i+8) of the
// query text before "&sign=". The answer's signature is the same fold, lower-case, over its
// first thirteen pairs followed by "&arg=" and the arg, with their values decoded.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class PartnerApp {
public:
    static constexpr const char* kTarget = "pos://trade";
    static constexpr const char* kSourceApplication = "com.partner.app";

    // An absent field is left out of the call.
    struct Call {
        std::optional<std::string> appid = "0000000001";
        std::optional<std::string> tradetype = "901";
        std::optional<std::string> tradenum;
        std::optional<std::string> systemnum;
        std::optional<std::string> orderid = "ORDER-0001";
        std::optional<std::string> amount = "1234";
        // The phone's time when the call is made; the app refuses a call whose time is past.
        std::optional<std::string> currenttime = timeNow();
        std::optional<std::string> endtime;
        std::optional<std::string> tradeOrin = "partner";
        std::optional<std::string> tradeOrinKey = "P0001";
        std::optional<std::string> arg = "partner-arg";
        std::optional<std::string> callback;  // the partner's answer address when absent
    };

    struct Answer {
        std::string url;
        std::map<std::string, std::string> values;  // decoded
        bool signatureValid = false;
    };

    explicit PartnerApp(std::string scheme = "partnerapp");

    // A call's time: "yyyyMMddHHmmss" in the phone's local time.
    static std::string timeText(std::chrono::system_clock::time_point at);
    // The call's time now on the phone's clock (platform::Clock::wallNow).
    static std::string timeNow();

    // Where answers are sent: "<scheme>://answer?".
    std::string answerAddress() const { return scheme_ + "://answer?"; }
    // The signed call URL.
    std::string callURL(const Call& call) const;
    // The query of a call with every pair written as given (no encoding), closed and signed.
    static std::string signedQuery(const std::vector<std::pair<std::string, std::string>>& pairs);
    // The 16 upper-case hex digits of the folded MD5 of the text.
    static std::string foldedMD5Hex(std::string_view text);

    // Takes the platform's URL opening: answers to this partner's scheme are kept, every other
    // URL is refused. Call before the application receives calls.
    void install();
    // Hands the URL to the point-of-sale application as coming from this partner.
    bool open(const std::string& url) const;

    std::vector<Answer> answers() const;
    // Reads an answer URL; std::nullopt when it is not addressed to prefix or has no query.
    static std::optional<Answer> readAnswer(const std::string& url, const std::string& prefix);

private:
    std::string scheme_;
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
};

}  // namespace sim
