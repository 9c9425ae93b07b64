#include "ui/trade/UploadQPbocViewController.h"

#include <cstdint>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "trade/engine/QPbocUploadAllTradeByTips.h"
#include "ui/trade/QPbocRecordTableViewCell.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

using platform::Color;
using platform::Rect;

namespace {

constexpr double kButtonHeight = 44;
constexpr double kButtonMargin = 15;
constexpr double kContentTop = 64;  // below the status and navigation bars

void logResult(const char* what, const TradeResult& result) {
    TradeScreenLog::log().log("%s:%s %s", what, platform::Logger::excerpt(result.returnCode.value_or("")).c_str(),
                              platform::Logger::excerpt(result.resultDescription.value_or("")).c_str());
}

}  // namespace

void UploadQPbocViewController::registerScene() {
    platform::Storyboard::registerScene(kStoryboard, kSceneIdentifier,
                                        [] { return std::make_shared<UploadQPbocViewController>(); });
}

UploadQPbocViewController::~UploadQPbocViewController() {
    if (HUD_) HUD_->removeFromSuperview();
    // A run resting on its list ends with the screen, which gives the idle flag back.
    if (const auto resting = launch_.trade()) resting->cancel();
}

std::weak_ptr<UploadQPbocViewController> UploadQPbocViewController::weak() {
    return std::static_pointer_cast<UploadQPbocViewController>(shared());
}

void UploadQPbocViewController::viewDidLoad() {
    BaseTradeViewController::viewDidLoad();
    buildViews();
    makeHUD();
    uploadButton_->setHidden(true);
    qpbocRecords_.clear();
    refusedRecords_ = RefusedQPbocRecords::all();
    (void)startReading();  // a run that cannot start has said why
}

void UploadQPbocViewController::buildViews() {
    setTitle(kTitle);
    view()->setBackgroundColor(Color::whiteColor());
    recordsTableView_ = std::make_shared<platform::TableView>();
    recordsTableView_->registerCell(QPbocRecordTableViewCell::kReuseIdentifier,
                                    [] { return QPbocRecordTableViewCell::create(); });
    recordsTableView_->dataSource = this;
    recordsTableView_->setDelegate(this);
    view()->addSubview(recordsTableView_);

    uploadButton_ = platform::Button::withType(platform::ButtonType::Custom);
    uploadButton_->setTitle(kUploadTitle);
    uploadButton_->setTitleColor(Color::whiteColor());
    uploadButton_->setBackgroundColor(Color::rgb255(0, 116, 190));
    uploadButton_->layer()->cornerRadius = 5;
    uploadButton_->addTarget(
        this, [this](platform::Control&) { upload(); }, platform::TouchUpInside);
    view()->addSubview(uploadButton_);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

// Over the key window, so the HUD also covers the navigation bar; over the screen when there
// is no window yet.
void UploadQPbocViewController::makeHUD() {
    std::shared_ptr<platform::View> host = platform::Application::shared().keyWindow();
    if (!host) host = view();
    HUD_ = ProgressOverlay::initWithWindow(host);
    host->addSubview(HUD_);
}

// Reading the records is the reader's work, and uploading them the host's: neither starts
// when a trade would be refused, or while another trade runs, and the operator is told why.
// The run holds the idle flag from the reading to the end of its upload, so that no other
// trade changes the reader's records between the list shown and the upload that deletes them.
bool UploadQPbocViewController::startReading() {
    auto trade = QPbocUploadAllTradeByTips::make();
    trade->businessCode = kBusinessCode;
    if (const auto code = TradeLaunch::refusal(*trade)) {
        const auto refused = TradeLaunch::refusedResult(*trade, *code);
        logResult("refused", refused);
        ModalAlertView::showAlertWithTitle(refused.resultDescription.value_or(""));
        return false;
    }
    auto self = std::static_pointer_cast<UploadQPbocViewController>(shared());
    trade->getQPbocRecordDelegate = std::static_pointer_cast<GetQPbocRecordDelegate>(self);
    const auto weakSelf = weak();
    auto onStart = [weakSelf] {
        TradeScreenLog::log().log("onTradeStart");
        if (auto screen = weakSelf.lock()) screen->showMessage(kReadingText);
    };
    if (!launch_.start(trade, callbacks(), onStart)) {
        TradeScreenLog::log().log("upload refused: a trade runs");
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return false;
    }
    trade_ = std::move(trade);
    return true;
}

TradeLaunch::Callbacks UploadQPbocViewController::callbacks() {
    const auto weakSelf = weak();
    TradeLaunch::Callbacks result;
    result.progress = [weakSelf](const std::string& text) {
        TradeScreenLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto screen = weakSelf.lock()) screen->showMessage(text);
    };
    result.success = [weakSelf](const TradeResult& ended) {
        logResult("onTradeSuccess", ended);
        if (auto screen = weakSelf.lock()) screen->hideMessage();
    };
    result.failed = [weakSelf](const TradeResult& ended) {
        logResult("onTradeFailed", ended);
        if (auto screen = weakSelf.lock()) screen->hideMessage();
    };
    return result;
}

void UploadQPbocViewController::viewDidLayoutSubviews() {
    BaseTradeViewController::viewDidLayoutSubviews();
    const Rect bounds = view()->bounds();
    const double buttonTop = bounds.height() - kButtonHeight - kButtonMargin;
    recordsTableView_->setFrame(Rect(0, kContentTop, bounds.width(), buttonTop - kButtonMargin - kContentTop));
    uploadButton_->setFrame(Rect(kButtonMargin, buttonTop, bounds.width() - 2 * kButtonMargin, kButtonHeight));
}

// A run that stopped has ended its trade, which uploads no more: the records left are still
// on the reader, so a new trade reads them again and uploads them once they are listed. A run
// under way is never started again: its trade ignores a press while it reads or uploads.
void UploadQPbocViewController::upload() {
    if (trade_ && !trade_->hasEnded()) {
        if (!trade_->startUpload()) TradeScreenLog::log().log("upload pressed while the run is under way");
        return;
    }
    // A run that cannot start leaves the list and the button as they are, for another press.
    if (!startReading()) return;
    uploadWhenListed_ = true;
    uploadButton_->setHidden(true);
    qpbocRecords_.clear();
    recordsTableView_->reloadData();
}

void UploadQPbocViewController::showMessage(const std::string& text) {
    platform::DispatchQueue::main()->async([hud = std::weak_ptr<ProgressOverlay>(HUD_), text] {
        if (auto shown = hud.lock()) {
            shown->show(true);
            shown->setLabelText(text);
        }
    });
}

void UploadQPbocViewController::hideMessage() {
    platform::DispatchQueue::main()->async([hud = std::weak_ptr<ProgressOverlay>(HUD_)] {
        if (auto shown = hud.lock()) shown->hide(true);
    });
}

// ---- records from the trade ----

void UploadQPbocViewController::onGetQPbocRecordCount(int32_t count) {
    qpbocRecordsCount_ = count;
    recordsTableView_->reloadData();
}

void UploadQPbocViewController::onGetAQPbocRecord(const KLC_QPOBCReadRecord& record) {
    qpbocRecords_.push_back(record);
    recordsTableView_->reloadData();
}

// A listing the operator asked to upload goes on to the upload with the HUD still up: hiding
// it first would take the progress away while the upload waits for the host.
void UploadQPbocViewController::onGetQPbocRecordComplete(const std::vector<KLC_QPOBCReadRecord>& records) {
    const bool uploadNow = uploadWhenListed_ && !records.empty();
    uploadWhenListed_ = false;
    if (!uploadNow) hideMessage();
    if (records.empty()) return;
    uploadButton_->setHidden(false);
    if (uploadNow) (void)trade_->startUpload();
}

void UploadQPbocViewController::onUploadFailedWithQPbocRecords(const std::vector<KLC_QPOBCReadRecord>& records) {
    showMessage(kUploadFailedText);
    qpbocRecords_ = records;
    qpbocRecordsCount_ = static_cast<int32_t>(qpbocRecords_.size());
    refusedRecords_ = RefusedQPbocRecords::all();
    recordsTableView_->reloadData();
    if (qpbocRecordsCount_ == 0) uploadButton_->setHidden(true);
}

// ---- table ----

// The reader's records, then those the host refused.
int UploadQPbocViewController::numberOfRows(platform::TableView&, int) {
    return static_cast<int>(qpbocRecords_.size() + refusedRecords_.size());
}

std::shared_ptr<platform::TableViewCell> UploadQPbocViewController::cellForRow(platform::TableView& table,
                                                                               platform::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<QPbocRecordTableViewCell>(
        table.dequeueReusableCell(QPbocRecordTableViewCell::kReuseIdentifier));
    if (!cell) cell = QPbocRecordTableViewCell::create();
    cell->setFrame(Rect(0, 0, table.bounds().width(), QPbocRecordTableViewCell::kRowHeight));
    const size_t row = indexPath.row >= 0 ? static_cast<size_t>(indexPath.row) : SIZE_MAX;
    if (row < qpbocRecords_.size()) {
        cell->setQpbocRecord(qpbocRecords_[row]);
        cell->setRefusal(std::nullopt);
    } else if (row - qpbocRecords_.size() < refusedRecords_.size()) {
        const auto& refused = refusedRecords_[row - qpbocRecords_.size()];
        cell->setQpbocRecord(refused.record);
        cell->setRefusal(refused.code);
    }
    return cell;
}

// The count names every row listed: the reader's records and those the host refused.
std::string UploadQPbocViewController::titleForHeader(platform::TableView&, int) {
    char title[64];
    snprintf(title, sizeof title, kHeaderFormat, qpbocRecordsCount_ + static_cast<int32_t>(refusedRecords_.size()));
    return title;
}

double UploadQPbocViewController::heightForRow(platform::TableView&, platform::IndexPath) {
    return QPbocRecordTableViewCell::kRowHeight;
}

}  // namespace pos
