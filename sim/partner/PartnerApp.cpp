/*
 * Builds signed call URLs for a point-of-sale application and checks the signed answers that come
 * back. Going out, a Call becomes ordered, percent-encoded pairs, which are joined, closed and
 * signed before the URL is handed to the application. Coming back, the handler set by install
 * reads a URL under this partner's address and appends the answer to a list guarded by mutex_,
 * whether or not its signature holds.
 */
#include "sim/partner/PartnerApp.h"

#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

namespace sim {

namespace {

constexpr const char* kSignedEnd = "end=avac";
// The signature depends on this order, not on the order in which the pairs arrive in the answer.
constexpr const char* kSignedAnswerKeys[] = {"appid",     "tradetype", "orderid",   "mid",      "tid",
                                             "amount",    "result",    "resultdesc", "tradedate", "tradetime",
                                             "tradenum",  "systemnum", "authnum"};

std::vector<std::pair<std::string, std::string>> pairsOf(const PartnerApp::Call& call, const std::string& callback) {
    // The array order is the signing order. An absent field adds no pair, while a present but
    // empty one still does.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"appid", &call.appid},
        {"tradetype", &call.tradetype},
        {"tradenum", &call.tradenum},
        {"systemnum", &call.systemnum},
        {"orderid", &call.orderid},
        {"amount", &call.amount},
        {"currenttime", &call.currenttime},
        {"endtime", &call.endtime},
        {"tradeOrin", &call.tradeOrin},
        {"tradeOrinKey", &call.tradeOrinKey},
        {"arg", &call.arg},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [key, value] : fields) {
        if (*value) pairs.emplace_back(key, platform::URL::encodeQueryValue(**value));
    }
    pairs.emplace_back("x-success", platform::URL::encodeQueryValue(call.callback.value_or(callback)));
    return pairs;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

}  // namespace

PartnerApp::PartnerApp(std::string scheme) : scheme_(std::move(scheme)) {}

std::string PartnerApp::timeText(std::chrono::system_clock::time_point at) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch());
    return platform::Date(static_cast<double>(seconds.count())).format("yyyyMMddHHmmss");
}

std::string PartnerApp::timeNow() { return timeText(platform::Clock::wallNow()); }

std::string PartnerApp::foldedMD5Hex(std::string_view text) {
    const auto digest = platform::MD5::digest(text);
    std::string hex;
    for (size_t i = 0; i < 8; ++i) {
        char byte[3];
        // Two digits and the terminator fill the three chars; 0xA5 ^ 0x0F, for example, gives
        // "AA".
        std::snprintf(byte, sizeof byte, "%02X", digest[i] ^ digest[i + 8]);
        hex += byte;
    }
    return hex;
}

std::string PartnerApp::signedQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string query;
    for (const auto& [key, value] : pairs) query += key + "=" + value + "&";
    query += kSignedEnd;
    return query + "&sign=" + foldedMD5Hex(query);
}

std::string PartnerApp::callURL(const Call& call) const {
    return std::string(kTarget) + "?" + signedQuery(pairsOf(call, answerAddress()));
}

void PartnerApp::install() {
    // The handler holds a bare this, so the partner must outlive every URL delivery. Parsing needs
    // no lock, as readAnswer touches no member; only the append is guarded.
    platform::Application::shared().setURLHandler([this](const std::string& url) {
        auto answer = readAnswer(url, answerAddress());
        if (!answer) return false;
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(*answer));
        return true;
    });
}

bool PartnerApp::open(const std::string& url) const {
    return platform::Application::shared().receiveURL(url, kSourceApplication);
}

std::vector<PartnerApp::Answer> PartnerApp::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

std::optional<PartnerApp::Answer> PartnerApp::readAnswer(const std::string& url, const std::string& prefix) {
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string query = url.substr(prefix.size());
    if (query.empty()) return std::nullopt;
    Answer answer;
    answer.url = url;
    std::string rawSign;
    size_t start = 0;
    // Running up to and including size() lets a trailing '&' yield one empty piece, which has no
    // '=' and is skipped; after the last piece start is size() + 1 and the loop ends.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string piece = query.substr(start, end - start);
        const size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            // Splitting at the first '=' leaves later ones in the value. A repeated key keeps its
            // last value.
            const std::string key = piece.substr(0, equals);
            const std::string raw = piece.substr(equals + 1);
            if (key == "sign") rawSign = raw;
            answer.values[key] = platform::URL::percentDecode(raw).value_or(raw);
        }
        start = end + 1;
    }
    // The signature covers the thirteen answer pairs and arg with their values decoded.
    std::string signedText;
    for (const char* key : kSignedAnswerKeys) {
        if (!signedText.empty()) signedText += '&';
        // operator[] adds an empty value for a missing key, so an absent authnum is signed as
        // "authnum=" and shows up in values afterwards.
        signedText += std::string(key) + "=" + answer.values[key];
    }
    signedText += "&arg=" + answer.values["arg"];
    // An upper-case sign fails here, since the fold is lowered first and rawSign is left as it
    // came. A mismatch is only recorded; the answer is still returned.
    answer.signatureValid = rawSign == lower(foldedMD5Hex(signedText));
    return answer;
}

}  // namespace sim
