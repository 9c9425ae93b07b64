/*
 * Carries one question to the delegate and at most one answer back to whoever built the challenge.
 * The asker describes the server in a URLProtectionSpace and passes a callback; the four answering
 * methods go through reply(), which hands that callback the disposition and, for useCredential
 * alone, a credential. Nothing here locks, so answers must come from one thread at a time.
 */
#pragma once
// An authentication challenge handed by the loading system to its caller, with the
// answers the caller can give (use a credential, cancel, go on without, default).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/network/URLServerTrust.h"

namespace platform {

inline const std::string URLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
inline const std::string URLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";

// Holds either a user and password or a server trust; each of the two factories leaves the other
// part empty.
struct URLCredential {
    std::string user;
    std::string password;
    std::shared_ptr<const URLServerTrust> trust;

    static URLCredential forTrust(std::shared_ptr<const URLServerTrust> trust) {
        URLCredential credential;
        credential.trust = std::move(trust);
        return credential;
    }
    static URLCredential withUser(std::string user, std::string password) {
        return URLCredential{std::move(user), std::move(password), nullptr};
    }
};

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string authenticationMethod;
    std::shared_ptr<const URLServerTrust> serverTrust;  // server-trust challenges only
};

class URLAuthenticationChallenge {
public:
    enum class Disposition { UseCredential, PerformDefaultHandling, CancelChallenge, ContinueWithoutCredential };
    using Answer = std::function<void(Disposition, std::optional<URLCredential>)>;

    URLAuthenticationChallenge(URLProtectionSpace space, int previousFailureCount, Answer answer)
        : space_(std::move(space)), previousFailureCount_(previousFailureCount), answer_(std::move(answer)) {}

    const URLProtectionSpace& protectionSpace() const { return space_; }
    int previousFailureCount() const { return previousFailureCount_; }

    // Only the first answer counts.
    void useCredential(const URLCredential& credential) { reply(Disposition::UseCredential, credential); }
    void cancel() { reply(Disposition::CancelChallenge, std::nullopt); }
    void continueWithoutCredential() { reply(Disposition::ContinueWithoutCredential, std::nullopt); }
    void performDefaultHandling() { reply(Disposition::PerformDefaultHandling, std::nullopt); }

private:
    void reply(Disposition disposition, std::optional<URLCredential> credential) {
        // The callback is taken out before it runs, so a second answer, even one given from inside
        // it, finds none. A moved-from std::function has no specified content, hence the explicit
        // null.
        Answer answer = std::move(answer_);
        answer_ = nullptr;
        if (answer) answer(disposition, std::move(credential));
    }
    URLProtectionSpace space_;
    int previousFailureCount_;
    Answer answer_;
};

}  // namespace platform
