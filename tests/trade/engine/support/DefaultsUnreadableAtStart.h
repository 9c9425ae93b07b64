#pragma once
// The app started while its defaults file is there and cannot be read: the standard store is
// read afresh (nothing it held in memory is left, as in a new process) with the file refused.
// Its end, or readable(), puts the file back; the store reads it again at its next change.
#include <filesystem>
#include <system_error>

#include "platform/foundation/UserDefaults.h"
#include "tests/support/UnreadableInPlace.h"

namespace trade_test {

class DefaultsUnreadableAtStart {
public:
    DefaultsUnreadableAtStart() : unreadable_(storeEmptied()) { platform::UserDefaults::standard().reload(); }

    bool active() const { return unreadable_.active(); }
    void readable() { unreadable_.restore(); }

private:
    // Reads the store with its files set aside (it holds nothing then, as a store never written),
    // and puts them back.
    static std::filesystem::path storeEmptied() {
        auto& defaults = platform::UserDefaults::standard();
        std::error_code error;
        for (const auto& file : {defaults.file(), defaults.journalFile(), defaults.writtenMarkFile()})
            std::filesystem::rename(file, std::filesystem::path(file) += ".held", error);
        defaults.reload();
        for (const auto& file : {defaults.file(), defaults.journalFile(), defaults.writtenMarkFile()})
            std::filesystem::rename(std::filesystem::path(file) += ".held", file, error);
        return defaults.file();
    }

    test::UnreadableInPlace unreadable_;
};

}  // namespace trade_test
