#pragma once
// The slip reprint: prints a duplicate slip of a past trade, built from the trade-list record
// the screen copied, on the reader's printer. No card, no host; a reader without a printer,
// a failed print or giving up after paper out fails the reprint.
#include <memory>
#include <optional>
#include <vector>

#include "core/PrintInfo.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

class PrintInfoTrade : public AbstractTrade {
public:
    static constexpr const char* kCodeNoPrinter = "FF36";

    static std::shared_ptr<PrintInfoTrade> make();

    // The past trade whose slip is printed.
    std::optional<PrintInfo> reprinterInfo;

    // The end of the chain: prints the slip instead of reading the clock.
    void processGetDeviceInfo(const KLC_DeviceInfo& info) override;
    virtual void printSaleSlipWithCompleteBlock(PrintCompletion completion);
    void processPrintFailed(const std::string& code, const PrintCompletion& completion) override;
    void cancelPutPaper() override;
    // Reports success with an empty result: a reprint has no outcome to show.
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

    // The duplicate slip of the record, with the merchant name stored at sign-in (none
    // leaves its two lines out).
    static std::vector<KLC_PrintLineStu> lines(const PrintInfo& info, const std::optional<std::string>& merchantName);

protected:
    PrintInfoTrade() = default;
};

}  // namespace pos
