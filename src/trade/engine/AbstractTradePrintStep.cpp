// The trade chain's print step: the slip on the reader's printer, paper out and its answers.
#include <algorithm>
#include <cstdint>

#include "core/GlobleData.h"
#include "platform/foundation/AsciiCase.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

// ---- the print step ----

uint8_t AbstractTrade::printCopies(int64_t printCount) {
    return static_cast<uint8_t>(std::clamp<int64_t>(printCount, 1, 255));
}

// A trade that prints after its chain has ended (a sale, void or refund reporting its approval
// once the slip is out) still takes the printer's answers; one that prints within its chain
// drops them once it has ended.
void AbstractTrade::runPrintStep(std::vector<KLC_PrintLineStu> lines, PrintCompletion completion) {
    printLines_ = std::move(lines);
    printCompletion_ = std::move(completion);
    printsAfterEnd_ = hasEnded();
    printPending_ = true;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self] {
        if (auto screen = self->priterDelegate.lock()) screen->tradeWillPrintSlip(self);
    });
    const auto printer = reader ? reader : ReaderManager::sharedInstance();
    printer->KLA_printeMutilLine(
        printCopies(GlobleData::sharedInstance()->printCount()), printLines_,
        [self](bool printed) {
            if (self->printAwaited()) self->printAnswered(printed);
        },
        [self](const std::string& code, const std::string& text) {
            if (!self->printAwaited()) return;
            log().log("打印失败 %s %s", platform::Logger::excerpt(code).c_str(), platform::Logger::excerpt(text).c_str());
            self->printFailedWith(code);
        });
}

bool AbstractTrade::printAwaited() const { return printPending_ && (printsAfterEnd_ || !hasEnded()); }

// The completion runs once, by whichever ends the slip first: printing, another failure or
// giving up at the paper-out prompt.
AbstractTrade::PrintCompletion AbstractTrade::printEnding() {
    auto self = shared_from_this();
    return [self] {
        if (!self->printPending_.exchange(false)) return;
        // Taken out first: the completion often holds the trade itself.
        auto completion = std::move(self->printCompletion_);
        self->printCompletion_ = nullptr;
        if (completion) completion();
    };
}

// A trade that ends while its own print step is still running (cancelled, or failed by the
// printer's error) lets go of the step's completion, which holds the trade.
void AbstractTrade::dropPrintStepWithinChain() {
    if (!printsAfterEnd_ && printPending_.exchange(false)) printCompletion_ = nullptr;
}

void AbstractTrade::printAnswered(bool printed) {
    auto self = shared_from_this();
    if (!printed) {
        log().log("打印失败");
        printFailedWith("");
        return;
    }
    log().log("打印成功");
    platform::DispatchQueue::main()->async([self] {
        if (auto screen = self->priterDelegate.lock()) screen->tradeDidPrintSlip(self);
    });
    printEnding()();
}

void AbstractTrade::printFailedWith(const std::string& code) {
    auto self = shared_from_this();
    if (platform::asciiUppercased(code) == kReaderPaperOut) {
        platform::DispatchQueue::main()->async([self] {
            if (!self->printAwaited()) return;
            if (auto screen = self->priterDelegate.lock()) screen->tradeRequestPutPaper(self, self);
        });
        return;
    }
    platform::DispatchQueue::main()->async([self] {
        if (auto screen = self->priterDelegate.lock()) screen->tradePrintSlipError(self, "", "");
    });
    processPrintFailed(code, printEnding());
}

void AbstractTrade::processPrintFailed(const std::string&, const PrintCompletion& completion) {
    if (completion) completion();
}

void AbstractTrade::didPutPaper() {
    if (!printAwaited()) return;
    runPrintStep(printLines_, printCompletion_);
}

void AbstractTrade::cancelPutPaper() {
    if (printAwaited()) printEnding()();
}

}  // namespace pos
