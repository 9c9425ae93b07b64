#pragma once
// Uploads the reader's offline contactless records while the application is in the background:
// a guard (idle, signed in, records counted, network), the busy overlay over the window and one
// upload trade at a time that holds the idle flag, so no trade starts beside it.
#include <functional>
#include <memory>

#include "platform/ui/Application.h"
#include "ui/trade/TradeLaunch.h"

namespace platform {
class View;
}

namespace pos {

class ProgressOverlay;
class QPbocUploadAllTrade;
struct TradeResult;

class OfflineRecordUpload : public std::enable_shared_from_this<OfflineRecordUpload> {
public:
    static constexpr const char* kOverlayText = "脱机流水上送中，请稍后";
    static constexpr const char* kBusinessCode = "0000000001";

    OfflineRecordUpload() = default;
    OfflineRecordUpload(const OfflineRecordUpload&) = delete;
    OfflineRecordUpload& operator=(const OfflineRecordUpload&) = delete;

    // The application entered the background: the upload runs inside a background task.
    // False when the guard kept it from starting.
    bool enterBackground(const std::shared_ptr<platform::View>& window);
    // A background fetch: the completion gets NewData or Failed from the upload, NoData at once
    // when the guard keeps it from starting.
    bool performFetch(const std::shared_ptr<platform::View>& window,
                      std::function<void(platform::BackgroundFetchResult)> completion);

    // Every condition for a new upload, in order: no trade and no upload running, logged in,
    // a sign-in the trades may start after, at least one stored record, a network.
    static bool guardPasses();
    bool isRunning() const { return busy_; }
    std::shared_ptr<ProgressOverlay> HUD() const { return hud_; }

private:
    using Ended = std::function<void(bool success)>;
    void showOverlay(const std::shared_ptr<platform::View>& window);
    // Starts the trade; false (and nothing running) when a trade took the idle flag meanwhile.
    bool startUpload(Ended ended);
    void finish(const std::shared_ptr<QPbocUploadAllTrade>& trade, bool success, const Ended& ended);

    TradeLaunch launch_;
    std::shared_ptr<ProgressOverlay> hud_;
    // From the guard's pass until the upload's end, including the hop that begins it.
    bool busy_ = false;
};

}  // namespace pos
