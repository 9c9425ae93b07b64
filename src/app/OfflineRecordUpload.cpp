/*
 * Runs one upload trade for the stored offline records, entered either when the application goes
 * to the background or from a background fetch. Both entries check busy_ and the guard, set busy_,
 * show the overlay and go through startUpload(); finish() undoes this when the trade ends and
 * passes the outcome to the caller's callback. The background entry also keeps a background task
 * open around the work, while the fetch reports through its completion.
 */
#include "app/OfflineRecordUpload.h"

#include "app/AppLog.h"
#include "core/GlobleData.h"
#include "core/KLEnvUtil.h"
#include "core/TradeResult.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadAllTrade.h"
#include "ui/widgets/ProgressOverlay.h"

namespace pos {

// Being static, this cannot see busy_, so both entries test that flag themselves before calling
// it.
bool OfflineRecordUpload::guardPasses() {
    auto global = GlobleData::sharedInstance();
    if (!global->isIDLE()) return false;
    if (!global->hasLogin()) return false;
    if (TradeLaunch::signInRefusal()) return false;
    if (QPbocRecordCount::sharedInstance()->getQPbocRecordCount() < 1) return false;
    return KLEnvUtil::hasConnectivity();
}

bool OfflineRecordUpload::enterBackground(const std::shared_ptr<platform::View>& window) {
    if (busy_ || !guardPasses()) return false;
    // Set before the queue hops below, so that a fetch or a second call arriving in between is
    // turned away.
    busy_ = true;
    showOverlay(window);

    // The task's identifier is shared by the expiration handler and the upload's end.
    auto task = std::make_shared<platform::Application::BackgroundTaskId>(platform::Application::invalidBackgroundTask);
    // May be called more than once: the first call ends the task and resets the shared identifier,
    // and later ones find it invalid and return. Expiration and the upload's end can therefore
    // both call it.
    auto endTask = [task] {
        if (*task == platform::Application::invalidBackgroundTask) return;
        platform::Application::shared().endBackgroundTask(*task);
        *task = platform::Application::invalidBackgroundTask;
    };
    *task = platform::Application::shared().beginBackgroundTask(
        [endTask] { platform::DispatchQueue::main()->async(endTask); });

    platform::DispatchQueue::global()->async([weak = weak_from_this(), endTask] {
        const double before = platform::Application::shared().backgroundTimeRemaining();
        AppLog::log().log("最多能耗时: %.1f秒", before);
        platform::DispatchQueue::main()->async([weak, endTask, before] {
            auto self = weak.lock();
            // With the uploader gone no trade will start, so the task is ended here instead of
            // being left open.
            if (!self) return endTask();
            const bool started = self->startUpload([endTask, before](bool success) {
                const double spent = before - platform::Application::shared().backgroundTimeRemaining();
                AppLog::log().log(success ? "后台上送成功，耗时: %.1f秒" : "后台上送失败，耗时: %.1f秒", spent);
                endTask();
            });
            // A refused start never calls the callback given to startUpload(), so the task has to
            // be ended here.
            if (!started) endTask();
        });
    });
    // True means the upload was accepted; the trade starts after the hops and can still be refused
    // then.
    return true;
}

bool OfflineRecordUpload::performFetch(const std::shared_ptr<platform::View>& window,
                                       std::function<void(platform::BackgroundFetchResult)> completion) {
    AppLog::log().log("开始后台Fetch %s", __func__);
    if (busy_ || !guardPasses()) {
        if (completion) completion(platform::BackgroundFetchResult::NoData);
        return false;
    }
    busy_ = true;
    showOverlay(window);
    const bool started = startUpload([completion](bool success) {
        if (completion)
            completion(success ? platform::BackgroundFetchResult::NewData : platform::BackgroundFetchResult::Failed);
    });
    // The callback above stays silent when the trade was refused, so the completion is answered
    // here; each path answers it once.
    if (!started && completion) completion(platform::BackgroundFetchResult::NoData);
    return started;
}

void OfflineRecordUpload::showOverlay(const std::shared_ptr<platform::View>& window) {
    if (!window) return;
    hud_ = ProgressOverlay::initWithWindow(window);
    // Each run adds a new overlay to the window; without this, hidden ones would pile up there.
    hud_->removeFromSuperViewOnHide = true;
    window->addSubview(hud_);
    hud_->setLabelText(kOverlayText);
    hud_->show(true);
}

bool OfflineRecordUpload::startUpload(Ended ended) {
    auto trade = QPbocUploadAllTrade::make();
    trade->businessCode = kBusinessCode;
    // The callbacks given to the launch along with the trade hold it weakly, so they do not keep
    // it alive themselves.
    std::weak_ptr<QPbocUploadAllTrade> weak = trade;
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [](const std::string& message) { AppLog::log().log("progress message:%s", platform::Logger::excerpt(message).c_str()); };
    auto end = [self = weak_from_this(), weak, ended](bool success) {
        if (auto upload = self.lock()) upload->finish(weak.lock(), success, ended);
    };
    callbacks.success = [end](const TradeResult&) { end(true); };
    callbacks.failed = [end](const TradeResult&) { end(false); };
    // On refusal the overlay and busy_ are undone here, because finish() will not run; the caller
    // learns of it from the return value alone.
    if (!launch_.start(trade, std::move(callbacks))) {
        AppLog::log().log("a trade runs: the offline records wait for the next upload");
        if (hud_) hud_->hide(true);
        busy_ = false;
        return false;
    }
    AppLog::log().log("Trade Start");
    return true;
}

// A run that went through leaves on the reader what it counted less what it sent: the stored
// count follows it, down to 0 when the reader held none.
void OfflineRecordUpload::finish(const std::shared_ptr<QPbocUploadAllTrade>& trade, bool success, const Ended& ended) {
    // After a failure the stored count stays as it was, so the guard still sees records and a
    // later upload can try again.
    if (success && trade) QPbocRecordCount::sharedInstance()->setQPbocRecordCount(trade->totalCount);
    if (hud_) hud_->hide(true);
    // Cleared before the callback runs, so that busy_ does not block an upload started from it.
    busy_ = false;
    ended(success);
}

}  // namespace pos
