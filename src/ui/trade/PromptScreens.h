#pragma once
// What both trade screen bases do for a trade's prompts: the prompt screens they push, the
// printer notifications they post, and the overlay they show progress texts on.
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "trade/engine/PutPaperCompleteDelegate.h"
#include "trade/engine/ReceiptSMSCompleteDelegate.h"
#include "trade/engine/SignatureCompleteDelegate.h"
#include "trade/engine/SignatureConfirmCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace platform {
class Image;
class Label;
class View;
class ViewController;
}  // namespace platform

namespace pos {

class PromptScreens {
public:
    static constexpr const char* kDidConnectNetwork = "didConnectNetwork";
    static constexpr const char* kWillPrintSlip = "willPrintSlip";
    static constexpr const char* kDidPrintSlip = "didPrintSlip";
    static constexpr const char* kPrintSlipError = "PrintSlipError";
    static constexpr const char* kRequestPutPaper = "requestPutPaper";
    static constexpr const char* kWaitingPicture = "connect_icon_waiting.png";

    static std::shared_ptr<platform::ViewController> signature(
        const std::shared_ptr<TradeProcessDelegate>& trade, const std::shared_ptr<SignatureCompleteDelegate>& receiver);
    static std::shared_ptr<platform::ViewController> confirmation(
        const std::shared_ptr<TradeProcessDelegate>& trade,
        const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver,
        const std::shared_ptr<platform::Image>& image);
    static std::shared_ptr<platform::ViewController> receipt(
        const std::shared_ptr<TradeProcessDelegate>& trade,
        const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver);
    static std::shared_ptr<platform::ViewController> wait();

    // Posts a printer or network notification with no object, at once on this thread.
    static void post(const char* name);
    // Posts "requestPutPaper": the object points at the trade's answer side for the time of
    // the post, so observers must be called on the posting thread and keep what
    // putPaperReceiver gives them.
    static void postPutPaper(const std::shared_ptr<PutPaperCompleteDelegate>& receiver);
    static std::shared_ptr<PutPaperCompleteDelegate> putPaperReceiver(const platform::Notification& note);

    // The hidden full-screen overlay with the waiting picture and its one text line.
    struct Overlay {
        std::shared_ptr<platform::View> view;
        std::shared_ptr<platform::Label> label;
    };
    static Overlay makeOverlay();
};

}  // namespace pos
