#pragma once
// The banks whose credit cards the repayment service repays, in the order the chooser lists
// them, with each one's logo and the number of days a repayment takes to reach it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Image;
}

namespace pos {

class RepaymentSupportBanks {
public:
    struct Bank {
        const char* name;
        const char* logoFile;
        int days;
    };
    static const std::vector<Bank>& table();

    // The 43 names in table order.
    static std::vector<std::string> BankNames();
    // Null for a name not in the table (or a logo file that cannot be loaded).
    static std::shared_ptr<platform::Image> BankMarkFromName(const std::string& name);
    // Nothing for a name not in the table.
    static std::optional<int> TimeFromBankName(const std::string& name);
    // "%d年%d月%d日" of the day a repayment to the bank arrives (today for an unknown name).
    static std::string arrivalDateText(const std::string& name);

private:
    static const Bank* find(const std::string& name);
};

}  // namespace pos
