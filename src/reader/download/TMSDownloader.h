#pragma once
// The TMS download path: a whole package sent as one part, after a protocol query and an
// optional brand-new set-up, with cancellation between blocks and an acknowledged install.
#include <atomic>

#include "reader/download/CommDownloader.h"

namespace pos {

class TMSDownloader : public CommDownloader {
public:
    static std::shared_ptr<TMSDownloader> create(CommunicationManagerBase& manager,
                                                 std::shared_ptr<CommDownloadCallback> callback);

    void launchBrandNewDownloadProgress(const std::string& identifier, const std::string& path);
    // Asks the running download to stop before its next block (any thread).
    void cancel() { m_bCancel.store(true); }

    std::optional<DownloadPlan> readPlan(PackageSource& source) override;
    bool launchRoutine() override;
    bool ready(CommDownloadInfo& info) override;
    bool download(CommDownloadInfo& info) override;
    bool launchDeviceUpdate() override;
    bool SendBrandNewCMD();
    bool cancelDownload();

protected:
    using CommDownloader::CommDownloader;
    bool beforeBlock() override;

private:
    // Sends the command and checks that the answer begins with the expected bytes.
    bool exchangeExpecting(const platform::Bytes& command, const platform::Bytes& expected, double wait);

    std::atomic<bool> m_bCancel{false};
    bool m_bBrandNew = false;
};

}  // namespace pos
