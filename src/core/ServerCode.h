#pragma once
// The texts of the payment host's two-character response codes. A service with codes of its
// own derives from it: its constructor runs this one's, then adds or replaces entries with
// addEntries(); each class keeps its own shared instance.
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace pos {

class ServerCode {
public:
    struct Entry {
        const char* code;
        const char* message;
    };
    using Table = std::map<std::string, std::string>;

    // The base table's shared instance. Every subclass declares its own sharedInstance().
    static std::shared_ptr<ServerCode> sharedInstance();

    // The 82 entries of the base table.
    ServerCode();
    virtual ~ServerCode() = default;
    ServerCode(const ServerCode&) = delete;
    ServerCode& operator=(const ServerCode&) = delete;

    // Stores the message under the code as given (case kept), replacing an existing entry.
    void setServerCode(const std::string& code, const std::string& desc);
    // The message of the upper-cased code (even an empty one), else "其他错误".
    std::string getServerCodeDesc(std::string_view code) const;

    Table serverCode() const;
    void setServerCode(Table table);

protected:
    void addEntries(std::span<const Entry> entries);

private:
    mutable std::mutex mutex_;
    Table serverCode_;
};

}  // namespace pos
