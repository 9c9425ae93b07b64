#pragma once
// The reader firmware update shared by the log-in and version screens: the package is
// fetched from the update server into a temporary file and checked (a complete 200 answer,
// not empty, a valid package by the download module's own checks) before the reader is asked
// into its update mode; then it becomes "hver_tmp.bin" in the documents folder and the reader
// library loads it into the chosen reader; the package is removed once the load has ended,
// however it ended. The update holds the reader (ReaderHold) from its start to its end. Each
// step shows its text on the screen's panel; the screen stays awake until the end, whose text
// the panel drops 3 seconds later.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/UpdateFetch.h"
#include "app/UpdateServerConfig.h"
#include "core/RDeviceInfo.h"
#include "reader/download/ReaderPackage.h"
#include "trade/engine/ReaderHold.h"

namespace pos {

class FirmwareUpdate : public std::enable_shared_from_this<FirmwareUpdate> {
public:
    static constexpr const char* kFileName = "hver_tmp.bin";
    static constexpr const char* kTextStart = "更新终端固件";
    static constexpr const char* kTextDownload = "下载固件";
    static constexpr const char* kTextLoad = "更新固件";
    static constexpr const char* kTextDone = "固件更新完成,请重新登录!";
    static constexpr const char* kTextFailed = "固件更新失败,请重新更新!";
    static constexpr const char* kTextModeRefused = "进入固件更新模式失败!";
    // Said at the start after a run that ended during a load.
    static constexpr const char* kTextCutLastTime = "上次固件更新未完成,请重新更新!";
    // A package is at most what the reader takes in one download (65536 sectors of 4096
    // bytes); a longer answer is refused as it streams to the file.
    static constexpr UpdateFetch::Limits kPackageLimits{15, 600, static_cast<int64_t>(ReaderPackage::kMaxPartLength)};

    // How the screen shows a step (main thread) and drops its panel 3 seconds later, and what
    // it does once the reader took the new firmware and the panel says to log in again (where
    // a session runs it ends it; nothing on the log-in screen, where none does).
    struct Panel {
        std::function<void(const std::string&)> show;
        std::function<void()> hideLater;
        std::function<void()> logInAgain = nullptr;
    };

    FirmwareUpdate(UpdateServerConfig config, Panel panel, UpdateFetch::Limits limits = kPackageLimits);
    ~FirmwareUpdate();

    // Starts the update from the main thread, taking the reader for it, so no trade, upload,
    // log-in or call sends the reader a command during the load; the object keeps itself until
    // its end. False, nothing started, while another road holds the reader.
    [[nodiscard]] bool start(const std::string& link);
    // The same on the hold of the road that leads to it (the log-in that was answered with it).
    void start(const std::string& link, ReaderHold hold);
    bool isRunning() const { return running_; }

    static std::filesystem::path firmwarePath();
    // The file a package streams into until it is whole.
    static std::filesystem::path partialPath();
    // The files an earlier run left (it ended mid-download or mid-load) are removed: called
    // once the app launches, before any update can start. True when that run ended during a
    // load into the reader (its package was left), which the operator is told.
    [[nodiscard]] static bool removeLeftovers();

private:
    void fetch(const std::string& link);
    void fetched(bool ok, const std::string& failure);
    bool checkPackage(const std::filesystem::path& file) const;
    void enterUpdateMode();
    void download();
    void discardPackage();
    static void makeKnownToTheReaderLibrary(const RDeviceInfo& device);
    void finish(const char* text);
    static void post(std::shared_ptr<FirmwareUpdate> self, std::function<void(FirmwareUpdate&)> work);

    UpdateServerConfig config_;
    Panel panel_;
    UpdateFetch::Limits limits_;
    std::shared_ptr<UpdateFetch> fetch_;
    std::filesystem::path temporary_;
    std::shared_ptr<FirmwareUpdate> keepAlive_;
    bool running_ = false;
    std::optional<ReaderHold> hold_;
};

}  // namespace pos
