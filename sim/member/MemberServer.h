#pragma once
// The emulated member system: an HTTP server on loopback with the six "/tally/" services.
// Each request carries its JSON in the query parameter "parms"; the passwords and the
// identity "sign" arrive RSA-encrypted and are decrypted with the private key. Operators and
// the merchant's standing figures come from a fixture file; the trade list, its totals and the
// summary's counts come from the payment host's journal (one ledger: what the host booked is
// listed). The fixture's seed records, rows no trade of the host makes, are put into that
// journal at start with their day given in days before today, so the list always covers the
// last days. A changed password is kept in the journal too (as a digest), so a member system
// started again on a journal file knows it. A request that needs a read of the journal the
// journal cannot give (another program holds it) is answered as a failure of the member system
// (HTTP 500 with a refusal), never as an empty list, zero totals or a wrong password. Tests may
// add and change records while it runs. Scripts make it misbehave on purpose.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/Json.h"
#include "sim/member/JournalLedger.h"
#include "sim/member/MemberHttpListener.h"
#include "sim/member/MemberRsaKey.h"

namespace sim {

class MemberServer {
public:
    enum class Script {
        Normal,
        Status500,         // 500 with a JSON body labelled text/html
        WrongContentType,  // the right answer labelled application/json
        EmptyBody,         // 200 text/html with no body
        BareNumber,        // 200 text/html whose body is the number 1
        Delay,             // the right answer after a logical delay
        RefuseConnection,  // the listening socket is closed until the script changes
        // A trade-list page (a request for more than one row) is made at once but answered only
        // at releaseHeld(), a change of script or stop(); every other request is answered.
        HoldPages,
    };

    // How an accepted manager check says so: the JSON true or the number 1.
    enum class SuccessForm { Boolean, Number };

    // One sale made at the payment host, for a void or refund from the trade list.
    struct Sale {
        std::string trace;            // six digits
        std::string referenceNumber;  // twelve characters
        std::string amount;           // yuan, two decimals
        std::string pan = "622202******0128";
        int daysAgo = 0;
    };

    struct Options {
        std::string host = "127.0.0.1";
        int port = 8092;  // 0 picks a free port
        std::string fixtureFile = defaultFixtureFile();
        std::string privateKeyFile = defaultPrivateKeyFile();
        MemberHttpListener::Limits limits;
        size_t maxRecorded = 1000;  // requests kept for received(), the oldest dropped first
        // The journal file the payment host program writes; empty: a journal in memory of its
        // own, unless setLedger() gives one.
        std::string journalFile;
    };

    // One request as the member system understood it.
    struct Received {
        std::string path;
        std::string rawParms;               // the "parms" value after URL decoding
        std::optional<platform::Json> parms;
        std::map<std::string, std::string> decrypted;  // encrypted field -> plain text
        std::vector<std::string> undecryptable;          // encrypted fields that did not decrypt
    };

    static std::string defaultFixtureFile();
    static std::string defaultPrivateKeyFile();

    explicit MemberServer(Options options);
    ~MemberServer();

    // The payment host's journal to list from and seed into; before start().
    void setLedger(std::shared_ptr<JournalLedger> ledger);
    // Loads the fixture and the key, seeds the journal, reads the passwords kept in it and
    // starts listening; false when any of it fails.
    bool start();
    void stop();
    int port() const { return port_; }
    size_t openConnections() const { return listener_ ? listener_->openConnections() : 0; }
    std::string baseURL() const;

    void setScript(Script script, double delaySeconds = 0);
    // Lets the pages held so far be answered (HoldPages).
    void releaseHeld();
    // Pages made and waiting for releaseHeld().
    size_t heldPages() const;
    std::vector<Received> received() const;
    void clearReceived();
    // Puts a record into the journal at the head of the operator's listed records; the served
    // row is the given one with "transDate" filled from daysAgo unless the row brings its own.
    bool addRecord(const std::string& username, platform::Json row, int daysAgo = 0);
    // A completed sale that allows void and refund, at the head of the list.
    bool addSale(const std::string& username, const Sale& sale);
    // Merges the changes into the listed record with that trace number ("transNo"); a
    // "daysAgo" among them moves it to that day.
    bool changeRecord(const std::string& username, const std::string& transNo, const platform::Json& changes);
    void setManagerSuccessForm(SuccessForm form);
    // A log-in from a reader with this firmware version is answered with the code ("1003" or
    // "1004") and the firmware's download address.
    void setHardwareVersionAnswer(const std::string& hwver, const std::string& code, const std::string& url);

    // The operator's current password (after password changes made since start); nullopt for
    // an unknown operator or one whose password changed in an earlier run (only its digest is
    // kept).
    std::optional<std::string> passwordOf(const std::string& username) const;

private:
    struct Answer {
        int status = 200;
        std::string contentType = "text/html;charset=UTF-8";
        std::string body;
    };
    bool listen();
    Answer handle(const std::string& path, const std::optional<std::string>& rawParms);
    MemberHttpListener::Reply reply(const MemberHttpListener::Request& request);
    // The answer's body; a failure when the journal could not be read for it.
    JournalRead<platform::Json> service(const std::string& path, const platform::Json& parms, Received& received);
    platform::Json* findOperator(const std::string& username);
    bool seedJournal();
    [[nodiscard]] bool takeKeptPasswords();
    JournalRead<bool> passwordMatches(const platform::Json& account, const std::string& password) const;
    bool changePassword(platform::Json& account, const std::string& password);
    JournalRead<platform::Json> tradeList(const platform::Json& account, const platform::Json& parms);
    JournalRead<platform::Json> summaryOf(const platform::Json& account) const;
    JournalRead<platform::Json> todayModel(const std::string& username,
                                           const std::vector<JournalLedger::Listed>& records,
                                           std::string& latest) const;
    static platform::Json refusal(const std::string& code, const std::string& message);
    static bool isPageRequest(const std::string& path, const std::optional<platform::Json>& parms);
    void holdUntilReleased();

    Options options_;
    std::optional<MemberRsaKey> key_;
    platform::Json fixture_;
    std::shared_ptr<JournalLedger> ledger_;
    std::unique_ptr<MemberHttpListener> listener_;
    std::atomic<int> port_{0};
    mutable std::mutex mutex_;
    Script script_ = Script::Normal;
    SuccessForm managerSuccess_ = SuccessForm::Boolean;
    double delaySeconds_ = 0;
    std::deque<Received> received_;
    std::deque<platform::Json> positions_;
    // Guards the held pages: how many wait, the releases so far, and a stop under way.
    mutable platform::Condition hold_;
    size_t held_ = 0;
    uint64_t releases_ = 0;
    bool stopping_ = false;
};

}  // namespace sim
