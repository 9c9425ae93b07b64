#pragma once
// The payment host's journal in SQLite: every message in and out on both ports and every
// money movement, with the queries tests ask. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

struct sqlite3;

namespace sim {

class HostJournal {
public:
    struct Message {
        int64_t id = 0;
        std::string port;       // "trade" or "kms"
        std::string direction;  // "in" or "out"
        int transType = 0;      // 0 for key-management frames and bodies that were no JSON
        std::string serial;     // the reader's serial, when the message names one
        std::string returnCode; // of an answer, when it has one
        platform::Bytes body;   // the frame's body as it went over the wire
    };
    struct Movement {
        int64_t id = 0;
        int64_t messageId = 0;  // the request that moved the money
        std::string card;
        int64_t amount = 0;     // cents; positive debits the card
        int transType = 0;
    };

    // ":memory:" keeps the journal in memory; a file name keeps (and extends) that file.
    explicit HostJournal(const std::string& path = ":memory:");
    ~HostJournal();
    HostJournal(const HostJournal&) = delete;
    HostJournal& operator=(const HostJournal&) = delete;
    bool isOpen() const { return db_ != nullptr; }

    // The new row's id; 0 when it could not be written.
    int64_t addMessage(const Message& message);
    int64_t addMovement(const Movement& movement);

    std::vector<Message> messages() const;
    std::vector<Message> messagesOfType(int transType, const std::string& direction = "in") const;
    std::vector<Movement> movements() const;
    // Sum of the card's movements in cents (debits less credits).
    int64_t netDebit(const std::string& card) const;

private:
    std::vector<Message> queryMessages(const char* sql, std::optional<int> transType, const std::string& direction) const;

    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace sim
