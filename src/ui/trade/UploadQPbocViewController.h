#pragma once
// Lists the contactless records the reader keeps offline and uploads them when the operator
// presses the upload button; records that fail to upload stay listed for another try. Below
// them, marked, the records the host refused for good (RefusedQPbocRecords). Its run
// is a trade like any other: it holds the idle flag until the upload ends or the screen goes.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "trade/engine/GetQPbocRecordDelegate.h"
#include "trade/engine/RefusedQPbocRecords.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/TradeLaunch.h"

namespace platform {
class Button;
}

namespace pos {

class ProgressOverlay;
class QPbocUploadAllTradeByTips;

class UploadQPbocViewController : public BaseTradeViewController,
                                  public GetQPbocRecordDelegate,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
public:
    static constexpr const char* kStoryboard = "Other";
    static constexpr const char* kSceneIdentifier = "UploadQPboc";
    static constexpr const char* kBusinessCode = "0000000001";
    static constexpr const char* kTitle = "非接交易上送";
    static constexpr const char* kUploadTitle = "上送";
    static constexpr const char* kReadingText = "获取非接流水数据";
    static constexpr const char* kUploadFailedText = "上送失败的脱机流水数据";
    static constexpr const char* kHeaderFormat = "最近%d笔非接交易";

    // Makes the screen the "UploadQPboc" scene of the "Other" storyboard.
    static void registerScene();

    // Takes the HUD off the key window, which outlives the screen, and ends a run still resting.
    ~UploadQPbocViewController() override;

    const std::shared_ptr<platform::TableView>& recordsTableView() const { return recordsTableView_; }
    const std::shared_ptr<platform::Button>& uploadButton() const { return uploadButton_; }
    const std::shared_ptr<ProgressOverlay>& HUD() const { return HUD_; }
    const std::shared_ptr<QPbocUploadAllTradeByTips>& qpbocUploadAllTradeByTips() const { return trade_; }
    const std::vector<KLC_QPOBCReadRecord>& qpbocRecords() const { return qpbocRecords_; }
    const std::vector<RefusedQPbocRecords::Refused>& refusedRecords() const { return refusedRecords_; }
    int32_t qpbocRecordsCount() const { return qpbocRecordsCount_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    std::string className() const override { return "UploadQPbocViewController"; }

    // The upload button's action.
    void upload();
    // The progress display is the HUD over the key window.
    void showMessage(const std::string& text) override;
    void hideMessage() override;

    // ---- GetQPbocRecordDelegate ----
    void onGetQPbocRecordCount(int32_t count) override;
    void onGetAQPbocRecord(const KLC_QPOBCReadRecord& record) override;
    void onGetQPbocRecordComplete(const std::vector<KLC_QPOBCReadRecord>& records) override;
    void onUploadFailedWithQPbocRecords(const std::vector<KLC_QPOBCReadRecord>& records) override;

    // ---- table ----
    int numberOfSections(platform::TableView&) override { return 1; }
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table,
                                                        platform::IndexPath indexPath) override;
    std::string titleForHeader(platform::TableView&, int section) override;
    double heightForRow(platform::TableView&, platform::IndexPath) override;

private:
    void buildViews();
    void makeHUD();
    // Starts a run that reads the records; false when none could start (the operator is told).
    [[nodiscard]] bool startReading();
    TradeLaunch::Callbacks callbacks();
    std::weak_ptr<UploadQPbocViewController> weak();

    std::shared_ptr<platform::TableView> recordsTableView_;
    std::shared_ptr<platform::Button> uploadButton_;
    std::shared_ptr<ProgressOverlay> HUD_;
    std::shared_ptr<QPbocUploadAllTradeByTips> trade_;
    TradeLaunch launch_;
    std::vector<KLC_QPOBCReadRecord> qpbocRecords_;
    std::vector<RefusedQPbocRecords::Refused> refusedRecords_;
    int32_t qpbocRecordsCount_ = 0;
    bool uploadWhenListed_ = false;
};

}  // namespace pos
