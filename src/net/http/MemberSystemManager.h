#pragma once
// The application's client of the member system: log-in, past trades, business summary,
// manager check, password change and position report, each one JSON request built from
// the global state with the passwords and the "sign" RSA-encrypted.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/http/DRSA.h"
#include "platform/foundation/Json.h"

namespace pos {

class MemberSystemManager {
public:
    // "1" with the parsed answer, or "0" with nothing; on the main thread.
    using Callback = std::function<void(const std::string& status, const std::optional<platform::Json>& answer)>;

    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kPort = 8092;

    static std::shared_ptr<MemberSystemManager> sharedInstance();

    void login(Callback callback);
    void getTrads(int page, int size, const std::string& startdate, const std::string& enddate, Callback callback);
    void getBizInfo(Callback callback);
    void verifyAdmin(Callback callback);
    void modifyPsw(Callback callback);
    void uploadLocation(const std::string& latitude, const std::string& longitude,
                        const std::optional<std::string>& transtype, Callback callback);

    // The RSA-encrypted hexadecimal form of the text; nothing when the encryptor cannot be
    // made, the text is absent or it cannot be encrypted.
    std::optional<std::string> encryptionData(const std::optional<std::string>& text) const;
    // "G", then latitude and longitude each right-aligned in 22 columns.
    static std::string encodeLocation(const std::string& latitude, const std::string& longitude);
    static std::string getErrorCodeDesc(const std::optional<std::string>& code);

    // Where the member system answers ("http://127.0.0.1:8092" unless changed).
    void setServiceAddress(const std::string& host, int port);
    std::string serviceURL(const std::string& path) const;

private:
    MemberSystemManager() = default;
    struct Field {
        const char* key;
        std::optional<std::string> plain;
        bool encrypted;
    };
    // Builds the request from the common members and the call's own; a field that cannot
    // be encrypted fails the call locally instead of being sent empty.
    void send(const std::string& path, std::vector<Field> leading, std::vector<Field> trailing,
              platform::Json numbers, Callback callback);

    // The member system's public key, read from its certificate at the first encryption and
    // kept: every request encrypts two to four fields.
    std::optional<DRSA> memberKey() const;

    mutable std::mutex mutex_;
    std::string host_ = kDefaultHost;
    int port_ = kPort;
    mutable std::optional<DRSA> key_;
};

}  // namespace pos
