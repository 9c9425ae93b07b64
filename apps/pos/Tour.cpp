/*
 * Drives the app through its screens as a user would, by taps, typing and pen strokes, and writes
 * a numbered picture of each stop. walk() chains the stages with &&, so the first one that fails
 * ends the walk. The stages lean on each other: the sale sets delegate_ and main_, which later
 * stages use, and several start from the tab the one before left selected. Screens are looked up
 * through top() and shown(), and waitFor() runs the main loop until a condition holds or its time
 * is up. A card and PIN are handed to the emulated reader before the tap that starts a trade, and
 * booked amounts are checked in the host's journal when that host runs in this process.
 */
#include "apps/pos/Tour.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/AppDelegate.h"
#include "app/BizView.h"
#include "app/HelpTableViewController.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/ProductsView.h"
#include "app/XRMenuViewController.h"
#include "apps/pos/EmbeddedPeers.h"
#include "apps/pos/TourWatchdog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainLoopWatchdog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "signature/SignView.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/ReaderCard.h"
#include "sim/support/TestCards.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradsView.h"
#include "ui/trade/medical/RazazUdoConfirmTableViewController.h"
#include "ui/trade/medical/RazazUdoViewController.h"
#include "ui/trade/recharge/TelephoneRecharge2TableViewController.h"
#include "ui/trade/recharge/TelephoneRechargeConfirmTableViewController.h"
#include "ui/trade/repayment/IssueBankTableViewController.h"
#include "ui/trade/repayment/RepaymentConfirmTableViewController.h"
#include "ui/trade/repayment/RepaymentViewController.h"
#include "ui/trade/taxi/MongoTexiViewController.h"
#include "ui/trade/transfer/PrivateTransferInfoConfirmViewController.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/TransferInViewController.h"
#include "ui/trade/transfer/TransferRecordViewCell.h"
#include "ui/trade/transfer/TransferRecordsView.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/SideMenuViewController.h"

namespace pos {

namespace {

using platform::UIDriver;

// logIn() waits for this text in the reader chooser and then taps it, so it must match the name
// the emulated reader shows there.
constexpr const char* kReaderName = "R8-EMU-0001";
// Found by its visible text wherever the walk finishes a signature, so it must equal the title on
// the signing screen.
constexpr const char* kSignatureDone = "确认签名";

// Runs the main loop while waiting, so the app's own work goes on. The limit holds for one call,
// not for the whole walk. Many predicates also store the screen they find in a captured pointer,
// which the caller may use once this returns true. False can mean a time-out or a requested stop;
// step() tells the two apart.
bool waitFor(const std::function<bool()>& predicate) {
    return platform::RunLoop::main()->runUntil(predicate, platform::seconds(Tour::kStepTimeout));
}

// Taps the keys of a number pad, one character at a time.
bool tapKeys(const std::vector<std::shared_ptr<platform::Button>>& pad, const std::string& keys) {
    // Each character is looked up on the pad by the key its button's tag stands for: "12.34" takes
    // five look-ups, the point included. A character without a key ends the typing, with the keys
    // before it already entered.
    for (char key : keys) {
        bool tapped = false;
        for (const auto& button : pad) {
            if (NumberKey::keyForTag(button->tag()) != std::string(1, key)) continue;
            tapped = UIDriver::tap(button);
        }
        if (!tapped) return false;
    }
    return true;
}

// The read button of the card row on a transfer screen.
std::shared_ptr<platform::Button> cardReadButton(platform::ViewController& screen) {
    // The first card row found in the screen's view tree is taken, so a screen with two such rows
    // would need another way to pick.
    auto cell = UIDriver::findFirst<GetCardNOTableViewCell>(screen.view().get());
    return cell ? cell->imageButton() : nullptr;
}

// A form's field look-up may give null; that fails the step here and never reaches the driver.
bool typeInto(const std::shared_ptr<platform::TextField>& field, const std::string& text) {
    return field && UIDriver::type(field, text);
}

// A screen can be on top of the stack while its transition still runs. Only one that has fully
// appeared counts, so taps do not land in the middle of a push or pop.
bool appeared(const std::shared_ptr<platform::ViewController>& screen) {
    return screen && screen->appearance() == platform::ViewController::Appearance::Appeared;
}

}  // namespace

// EmbeddedPeers cannot be copied: peers_ refers to the caller's object, which must outlive the
// tour. The settings are the tour's own copy, so the peers have to write their addresses into them
// before they are passed in; later changes by the caller do not reach the app.
Tour::Tour(EmbeddedPeers& peers, AppSettings settings, std::filesystem::path folder)
    : peers_(peers), settings_(std::move(settings)), folder_(std::move(folder)) {}

Tour::~Tour() = default;

// Clears one capability bit and keeps the rest of the defaults. The complement is computed as an
// int, hence the cast back to eight bits: a bit of 0x04 would give the mask 0xFB. The walk expects
// to sign on the phone's screen, as signOnPhone() shows, so the reader has to be started with this
// set-up.
sim::ReaderCommandHandler::Config Tour::readerConfig() {
    sim::ReaderCommandHandler::Config config;
    config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kSignatureBit);
    return config;
}

// Removes an earlier walk's pictures, so that a walk that stops early does not leave old ones
// beside its own. Failing to create or open the folder is not reported here; it shows when the
// first picture cannot be written.
void Tour::preparePictureFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto walkPicture = [](const std::string& name) {
        // The length is checked first because size() - 4 is unsigned and would wrap round for a
        // shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
        if (name.rfind("not-reached-", 0) == 0) return true;
        // Two digits and a dash mark a picture of the walk: "07-records.png" is removed,
        // "logo.png" stays. The cast is needed because isdigit() is undefined for negative values,
        // which the bytes of a non-ASCII file name can be where char is signed.
        return name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) &&
               std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-';
    };
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && walkPicture(entry.path().filename().string()))
            std::filesystem::remove(entry.path(), error);
}

// The order matters: the folder is emptied before the first picture, and the delegate is set
// before the launch that calls on it. The delegate is also kept in a member, since centre() finds
// every screen through it.
bool Tour::launchAndSell() {
    preparePictureFolder(folder_);
    auto& application = platform::Application::shared();
    delegate_ = std::make_shared<AppDelegate>(settings_);
    application.setDelegate(delegate_);
    if (!application.launch()) return false;
    // The loop is watched once the app has launched: the launch itself (the home's files
    // made, the first screen built) is bounded by the first step's time-out.
    watchdog_ = startTourWatchdog();
    // Tapping back on the sale's result only begins the return. The last wait makes sure the main
    // screen has appeared before the next stage taps its tabs.
    return logIn() && signIn() && sell() && waitFor([&] { return shown<MainView>() == main_; });
}

// A failed stage skips the later ones but not the closing work: the stall report, the app's
// termination and the summary line come either way. If the launch itself fails there is no
// watchdog yet, hence the check before the report.
bool Tour::walk() {
    auto& application = platform::Application::shared();
    bool walked = launchAndSell() && visitTabs() && openSideMenu() && visitMenuScreens();
    // transferRecords() queries the transfer that transfer() has just made and looks for its
    // button on the products tab left selected there, so these two must stay next to each other.
    walked = walked && transfer() && transferRecords() && payServices();
    walked = walked && repay() && payTaxiFare();
    // Each step looked for missing pictures; this finds those asked for after the last one.
    walked = walked && picturesLoaded();
    if (watchdog_) printLongestStall(*watchdog_);
    application.terminate();
    std::printf("tour: %zu screens, %s\n", seen_.size(), walked ? "every step seen" : "stopped early");
    std::fflush(stdout);
    return walked;
}

// A picture a screen asked for and could not load fails the tour, naming it.
bool Tour::picturesLoaded() const {
    const auto missing = platform::Image::missingNamed();
    for (const auto& name : missing) std::printf("tour: missing picture %s\n", name.c_str());
    std::fflush(stdout);
    return missing.empty();
}

// Drawing and encoding the picture is the walk's own work, not the app's: the watchdog does
// not count it.
bool Tour::takePicture(const std::filesystem::path& path) {
    // The pause lasts as long as this object, so it ends on return, after the picture is written.
    // Without a watchdog the optional stays empty and the picture is taken all the same.
    std::optional<platform::MainLoopWatchdog::Pause> pause;
    if (watchdog_) pause.emplace(*watchdog_);
    return UIDriver::renderToPNG(path, nullptr, kPictureScale);
}

// A screen is pictured where its animations end: the work already posted runs first (it may
// start one), then the loop runs until no animation or transition is left to finish.
bool Tour::settleAnimations() {
    // Without this first turn the count could be zero simply because the posted work that starts
    // an animation has not run yet, and the picture would be taken too early. The zero duration
    // means it does not wait for new work.
    auto loop = platform::RunLoop::main();
    loop->runOnce(platform::Duration::zero());
    const auto& animations = platform::AnimationScheduler::main();
    return loop->runUntil([&] { return animations.pendingCount() == 0; }, platform::seconds(kSettleTimeout));
}

// Waits until the screen is reached, then writes its picture as NN-name.png; false, ending the
// walk there, when the screen asked for a picture it could not load.
bool Tour::step(const std::string& name, const std::function<bool()>& reached) {
    // Set before the wait, so that a stall during it is filed under this step and the last one
    // pictured, for example "step amount (after keypad)".
    if (watchdog_) watchdog_->setActivity("step " + name + " (after " + (seen_.empty() ? "the start" : seen_.back()) + ")");
    if (!waitFor(reached)) {
        // A signal asks the loop to stop: the walk ends here, as the app would.
        if (platform::RunLoop::main()->stopRequested())
            std::printf("tour: stopped when asked, before %s\n", name.c_str());
        else
            std::printf("tour: step %s not reached\n", name.c_str());
        std::fflush(stdout);
        return false;
    }
    // Numbers come from the steps already pictured: with none seen the first file is 01-login.png.
    // Eight characters hold up to six digits, the dash and the closing zero.
    char number[8];
    std::snprintf(number, sizeof number, "%02zu-", seen_.size() + 1);
    const auto path = folder_ / (number + name + ".png");
    // An animation that outlasts the settle time is only reported; the picture is still taken and
    // the walk goes on.
    if (!settleAnimations()) std::printf("tour: %s still animating; pictured as it stands\n", name.c_str());
    if (!takePicture(path)) {
        std::printf("tour: no picture for %s\n", name.c_str());
        return false;
    }
    // Added only once the picture is on disk, so the numbers have no gaps and walk() counts just
    // the screens that were pictured.
    seen_.push_back(name);
    std::printf("tour: %s\n", path.filename().c_str());
    std::fflush(stdout);
    return picturesLoaded();
}

// Gives null until the delegate has a main controller, or when the drawer's centre is not a
// navigation controller. The pointer is not owning: it is good only while the drawer keeps that
// centre controller.
platform::NavigationController* Tour::centre() const {
    auto drawer = delegate_ ? delegate_->mainController() : nullptr;
    return drawer ? dynamic_cast<platform::NavigationController*>(drawer->centerViewController().get()) : nullptr;
}

std::shared_ptr<platform::ViewController> Tour::top() const {
    auto* navigation = centre();
    return navigation ? navigation->topViewController() : nullptr;
}

// Looks at the top of the stack afresh on each call, so as a wait condition it follows pushes and
// pops. A subclass of Screen matches too; a failed cast gives null, which appeared() turns down.
template <typename Screen>
std::shared_ptr<Screen> Tour::shown() const {
    auto screen = std::dynamic_pointer_cast<Screen>(top());
    return appeared(screen) ? screen : nullptr;
}

// The reader must already be on the radio: the chooser counts as reached only when the reader's
// name is visible, since the tap that follows looks for that same text.
bool Tour::logIn() {
    std::shared_ptr<LoginView> login;
    if (!step("login", [&] { return (login = shown<LoginView>()) != nullptr; })) return false;
    login->loginName()->setText(kUser);
    login->loginPass()->setText(kPassword);
    if (!UIDriver::tap(UIDriver::findByTag(LoginView::kLoginButtonTag))) return false;
    if (!step("reader-chooser", [] { return UIDriver::isTextVisible(kReaderName); })) return false;
    return UIDriver::tapText(kReaderName);
}

// Sets main_, the main screen that later stages compare with to know they are back. The sign-in's
// result then covers it and has to be dismissed before the sale can start.
bool Tour::signIn() {
    if (!step("main-signing-in", [&] { return (main_ = shown<MainView>()) != nullptr; })) return false;
    std::shared_ptr<ResultView> result;
    if (!step("signin-result", [&] { return (result = shown<ResultView>()) != nullptr; })) return false;
    // The code is optional; comparing with a filled optional makes a missing code count as a
    // refusal too.
    if (result->tradeResult().returnCode != std::optional<std::string>("00")) {
        std::printf("tour: the sign-in was refused\n");
        return false;
    }
    return UIDriver::tap(result->backBtn());
}

bool Tour::sell() {
    // The second test is needed because two null pointers compare equal: without it, no main
    // screen at all would pass.
    if (!step("keypad", [&] { return shown<MainView>() == main_ && main_; })) return false;
    auto pay = main_->payVC();
    // The card and PIN are given before the amount is keyed, as nothing below waits for the reader
    // to ask for them. The card is not removed at the end of the sale; transfer() does that.
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe());
    peers_.readerHandler()->typePin(sim::TestCards::normal().pin);
    if (!tapKeys(pay->numBtns(), kAmountKeys)) return false;
    // Checks the amount the keypad itself shows, so a lost or doubled key stops the walk before
    // anything is charged.
    if (!step("amount", [&] { return pay->num() == "12.34"; })) return false;
    if (!UIDriver::tap(pay->payBtn())) return false;
    if (!signOnPhone()) return false;

    std::shared_ptr<SmsView> sms;
    if (!waitFor([&] { return (sms = shown<SmsView>()) != nullptr; })) return false;
    if (!tapKeys(sms->numBtns(), kReceiptPhone)) return false;
    // The screen is already up, so the condition is simply true. step() is called for its settling
    // and its picture, which now shows the typed number; other steps with such a condition work
    // the same way.
    if (!step("receipt-sms", [] { return true; })) return false;
    if (!UIDriver::tapText(SmsView::kSendTitle)) return false;

    std::shared_ptr<ResultView> result;
    if (!step("sale-result", [&] { return (result = shown<ResultView>()) != nullptr; })) return false;
    // The card's whole journal total is compared, not a difference, so the sale must be the first
    // trade booked on this card. A journal kept from an earlier start with trades on it would make
    // the check fail.
    auto* host = peers_.paymentHost();
    // With the payment host elsewhere its journal is not at hand; the answer code must do.
    if (result->tradeResult().returnCode != std::optional<std::string>("00") ||
        (host && host->journal().netDebit(sim::TestCards::normal().pan) != kAmountCents)) {
        std::printf("tour: the sale of 12.34 was not booked\n");
        return false;
    }
    return UIDriver::tap(result->backBtn());
}

bool Tour::signOnPhone() {
    std::shared_ptr<SignView> sign;
    if (!waitFor([&] { return (sign = shown<SignView>()) != nullptr; })) return false;
    // Signed before the step, so that the picture shows the stroke.
    drawSignature(*sign);
    if (!step("signature", [] { return true; })) return false;
    if (!UIDriver::tapText(kSignatureDone)) return false;
    if (!step("signature-confirm", [&] { return shown<ConfirmView>() != nullptr; })) return false;
    return UIDriver::tapText(ConfirmView::kConfirmTitle);
}

// The rendered image is not used, but the render must stay ahead of reading the palette's frame.
// The stroke starts 60 in from the left edge and ends 60 in from the right, with y going from 30
// less than the middle to 30 more: for x from 0 to 320 and a middle of 200, from (60, 170) to
// (260, 230). A palette 120 wide or less would leave no stroke from left to right.
void Tour::drawSignature(SignView& sign) {
    auto window = platform::Application::shared().keyWindow();
    window->renderImage();
    const platform::Rect palette = sign.palette()->frame();
    UIDriver::pan(window, {palette.minX() + 60, palette.midY() - 30}, {palette.maxX() - 60, palette.midY() + 30}, 8);
}

// The switch is complete when the main view reports the new type and the tab's button has become
// disabled, which is how the selected tab is marked.
bool Tour::showTab(int type) {
    auto button = main_->tabButton(type);
    if (!button || !UIDriver::tap(button)) return false;
    return waitFor([&] { return main_->currentType() == type && !button->isEnabled(); });
}

bool Tour::visitTabs() {
    if (!showTab(MainView::kTradsTab)) return false;
    auto records = main_->tradsVC();
    // Waits for both the request and the loading to end, so the picture shows the records and not
    // a list still being filled.
    if (!step("records", [&] { return !records->isRequesting() && !records->isLoading(); })) return false;
    if (!showTab(MainView::kProductsTab) || !step("products", [] { return true; })) return false;
    if (!showTab(MainView::kBizTab) || !step("summary", [] { return true; })) return false;
    return true;
}

// Does not select a tab itself: it taps the menu button of the summary screen, which visitTabs()
// leaves showing.
bool Tour::openSideMenu() {
    auto side = std::dynamic_pointer_cast<SideMenuViewController>(main_->bizVC());
    auto biz = side ? std::dynamic_pointer_cast<BizView>(side->mainViewController()) : nullptr;
    if (!biz || !UIDriver::tap(biz->menuButton())) return false;
    if (!step("side-menu", [&] { return side->isOpen(); })) return false;
    // The closing is animated, so the wait below is needed before the tab bar is tapped again.
    side->closeMenuAnimated(true, nullptr);
    if (!waitFor([&] { return !side->isOpen(); })) return false;
    return showTab(MainView::kPayTab) && step("keypad-again", [] { return true; });
}

// Works on the menu's table directly, so the side menu need not be slid open: the row is marked,
// then the selection handler is called by hand. The screen is recognised by its exact class name,
// which lets one method serve screens of unrelated types.
bool Tour::openMenuEntry(platform::IndexPath entry, const std::string& name, const std::string& className) {
    auto side = std::dynamic_pointer_cast<SideMenuViewController>(main_->bizVC());
    auto menu = side ? std::dynamic_pointer_cast<XRMenuViewController>(side->menuViewController()) : nullptr;
    if (!menu || !menu->tableView()) return false;
    menu->tableView()->selectRow(entry, false);
    menu->didSelectRow(*menu->tableView(), entry);
    return step(name, [&] {
        auto screen = top();
        return appeared(screen) && screen->className() == className;
    });
}

bool Tour::visitMenuScreens() {
    auto* navigation = centre();
    if (!showTab(MainView::kBizTab) || !navigation) return false;
    // Each path is section, then row, and must follow the menu's layout: {0, 1} is the second row
    // of the first section. An entry added or moved in the menu has to be matched here.
    const struct {
        platform::IndexPath entry;
        const char* name;
        const char* className;
    } entries[] = {{{0, 1}, "password-change", "ModifyPsw"},
                   {{1, 0}, "settings", "SettingsTableViewController"},
                   {{2, 0}, "about", "AboutViewController"},
                   {{3, 0}, "help", "HelpTableViewController"}};
    for (const auto& entry : entries) {
        if (!openMenuEntry(entry.entry, entry.name, entry.className)) return false;
        // The cast succeeds only for the help screen, so just that entry goes one level deeper, to
        // the feedback form.
        if (auto help = std::dynamic_pointer_cast<HelpTableViewController>(top())) {
            help->didSelectRow(*help->tableView(), platform::IndexPath{2, 1});  // "意见反馈"
            if (!step("feedback", [&] { return appeared(top()) && top()->className() == "SuggestionViewController"; }))
                return false;
        }
        // Help leaves two screens above the main one and the other entries one; popping to the
        // root covers both. The wait that follows keeps the next entry from being checked against
        // the old screen.
        navigation->popToRootViewController(false);
        if (!waitFor([&] { return shown<MainView>() == main_; })) return false;
    }
    return showTab(MainView::kPayTab);
}

// From the products tab: the payee's card read and name, then the payer form.
bool Tour::transfer() {
    auto* navigation = centre();
    if (!navigation || !showTab(MainView::kProductsTab)) return false;
    if (!UIDriver::tap(UIDriver::findByTag(ProductsView::kSuperTransferTag))) return false;
    std::shared_ptr<TransferInViewController> payee;
    if (!waitFor([&] { return (payee = shown<TransferInViewController>()) != nullptr; })) return false;
    auto reader = peers_.readerHandler();
    // The sale left its card in the reader; it has to go before the payee's card is presented.
    reader->removeCard();
    reader->presentCard(sim::ReaderCard::stripe(kTransferPayee));
    if (!UIDriver::tap(cardReadButton(*payee))) return false;
    // Waits until the form says the number came from the reader. Only then may the card be
    // removed, which frees the reader for the payer's card.
    if (!waitFor([&] { return payee->getCardNOWay().isByDevice; })) return false;
    reader->removeCard();
    if (!typeInto(payee->visibleField(TransferInViewController::kNameTag), "李四")) return false;
    if (!step("transfer-payee", [] { return true; })) return false;
    if (!UIDriver::tap(payee->nextButton())) return false;
    return transferPayer();
}

// The payer's fields, the confirmation and the run up to the result.
bool Tour::transferPayer() {
    using Field = TransferPayerForm::Field;
    std::shared_ptr<PrivateTransferOutViewController> payer;
    if (!waitFor([&] { return (payer = shown<PrivateTransferOutViewController>()) != nullptr; })) return false;
    auto reader = peers_.readerHandler();
    reader->presentCard(sim::ReaderCard::stripe());
    if (!typeInto(payer->visibleField(Field::PersonID), kTransferPayerID)) return false;
    if (!UIDriver::tap(cardReadButton(*payer))) return false;
    // The tap only starts the reading; the form's card entry turns valid when the number has
    // arrived and been accepted.
    if (!waitFor([&] { return payer->entry(Field::Card).valid; })) return false;
    if (!typeInto(payer->visibleField(Field::Name), "张三") ||
        !typeInto(payer->visibleField(Field::Phone), kReceiptPhone) ||
        !typeInto(payer->visibleField(Field::Amount), kAmountKeys))
        return false;
    if (!step("transfer-payer", [&] { return payer->nextButton()->isEnabled(); })) return false;
    if (!UIDriver::tap(payer->nextButton())) return false;
    std::shared_ptr<PrivateTransferInfoConfirmViewController> confirm;
    if (!step("transfer-confirm",
              [&] { return (confirm = shown<PrivateTransferInfoConfirmViewController>()) != nullptr; }))
        return false;
    // Given just before the start button, so the PIN is ready when the trade asks for it. The
    // payer's card is still in the reader from the reading above.
    reader->typePin(sim::TestCards::normal().pin);
    if (!UIDriver::tap(confirm->startButton())) return false;
    std::shared_ptr<ResultView> result;
    // The prompts of the run: the signature on the phone, its confirmation, no SMS receipt.
    if (!waitFor([&] {
            // This condition acts as well as checks: each time the loop evaluates it, it answers
            // whichever prompt is on top. A tap that misses is therefore ignored, as the next
            // round tries again. The palette may have no size yet when the screen appears, so
            // signing waits for a frame that is not empty. One time-out covers the whole run of
            // prompts.
            if (auto sign = shown<SignView>(); sign && !sign->palette()->frame().isEmpty()) {
                auto window = platform::Application::shared().keyWindow();
                window->renderImage();
                const platform::Rect palette = sign->palette()->frame();
                UIDriver::pan(window, {palette.minX() + 60, palette.midY() - 30},
                              {palette.maxX() - 60, palette.midY() + 30}, 8);
                UIDriver::tapText(kSignatureDone);
            } else if (shown<ConfirmView>()) {
                UIDriver::tapText(ConfirmView::kConfirmTitle);
            } else if (shown<SmsView>()) {
                UIDriver::tapText(SmsView::kDeclineTitle);
            }
            return (result = shown<ResultView>()) != nullptr;
        })) {
        std::printf("tour: the transfer stopped on %s\n", top() ? top()->className().c_str() : "no screen");
        return false;
    }
    // The payee receives money, so the net debit is negative: 12.34 received stands as -1234. This
    // too is the card's whole total, so the payee's card must have no earlier trades in the
    // journal.
    auto* host = peers_.paymentHost();
    if (result->tradeResult().returnCode != std::optional<std::string>("00") ||
        (host && host->journal().netDebit(kTransferPayee) != -kTransferCents)) {
        std::printf("tour: the transfer of 12.34 was not booked\n");
        return false;
    }
    if (!step("transfer-result", [] { return true; })) return false;
    // Leaves the reader empty for the stages that follow.
    reader->removeCard();
    return UIDriver::tap(result->backBtn());
}

// The recent transfers from the payee screen, and the outcome of the transfer just made.
bool Tour::transferRecords() {
    if (!waitFor([&] { return shown<MainView>() == main_; })) return false;
    if (!UIDriver::tap(UIDriver::findByTag(ProductsView::kSuperTransferTag))) return false;
    if (!waitFor([&] { return shown<TransferInViewController>() != nullptr; })) return false;
    if (!UIDriver::tapText(TransferInViewController::kQueryButtonTitle)) return false;
    std::shared_ptr<TransferRecordsView> list;
    // The screen can appear before its records arrive. Waiting for a list with entries also
    // guarantees that the last row's index below is not -1.
    if (!step("transfer-records",
              [&] { return (list = shown<TransferRecordsView>()) != nullptr && !list->transferRecords().empty(); }))
        return false;
    // The records list oldest first: the transfer just made is the last row, brought into
    // view. The cells' order among the table's subviews is not the rows' order once cells
    // are reused.
    auto table = list->tableView();
    const int newest = static_cast<int>(list->transferRecords().size()) - 1;
    table->scrollToRow({0, newest}, platform::TableViewScrollPosition::Bottom, false);
    std::shared_ptr<TransferRecordViewCell> cell;
    // Only cells in view can be asked for their row, which is why the table is scrolled first,
    // without animation. If the newest row is not among them, cell stays null and the stage fails.
    for (const auto& visible : table->visibleCells())
        if (auto path = table->indexPathForCell(visible.get()); path && path->row == newest)
            cell = std::dynamic_pointer_cast<TransferRecordViewCell>(visible);
    if (!cell || !UIDriver::tap(cell->queryButton())) return false;
    std::shared_ptr<ResultView> result;
    if (!step("transfer-query-result", [&] { return (result = shown<ResultView>()) != nullptr; })) return false;
    if (!UIDriver::tap(result->backBtn())) return false;
    return waitFor([&] { return shown<MainView>() == main_; }) && showTab(MainView::kPayTab);
}

// Each payment waits for the main screen before it returns, so the next can open its product from
// there. The keypad tab is selected again at the end.
bool Tour::payServices() { return topUp() && topUpWithCheck() && payLaboratoryBill() && showTab(MainView::kPayTab); }

// The wait comes first because a stage before may have only tapped back on its result, as
// approvedResult() does, with the main screen still to appear.
bool Tour::openProduct(int tag) {
    if (!waitFor([&] { return shown<MainView>() == main_; }) || !showTab(MainView::kProductsTab)) return false;
    return UIDriver::tap(UIDriver::findByTag(tag));
}

// Readies the reader, starts the trade through press() and answers the prompts until the result
// appears. Returns null if the start, a wait or an answer fails. Signature, confirmation, SMS and
// result take four of the six rounds; the limit keeps prompts that go on coming from holding the
// walk for ever. Unlike the loop in transferPayer(), each wait here has its own time-out.
std::shared_ptr<ResultView> Tour::payAtConfirmation(const std::function<bool()>& press) {
    peers_.readerHandler()->removeCard();
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe());
    peers_.readerHandler()->typePin(sim::TestCards::normal().pin);
    if (!press()) return nullptr;
    std::shared_ptr<ResultView> result;
    for (int prompts = 0; prompts < 6; ++prompts) {
        std::shared_ptr<platform::ViewController> screen;
        // Waits for one of the four known screens, so other screens shown during the trade are
        // passed over. The last branch below may then take the screen to be the SMS prompt.
        const bool seen = waitFor([&] {
            screen = top();
            return appeared(screen) && (std::dynamic_pointer_cast<ResultView>(screen) ||
                                        std::dynamic_pointer_cast<SignView>(screen) ||
                                        std::dynamic_pointer_cast<ConfirmView>(screen) ||
                                        std::dynamic_pointer_cast<SmsView>(screen));
        });
        if (!seen) return nullptr;
        if ((result = std::dynamic_pointer_cast<ResultView>(screen))) return result;
        bool answered = false;
        if (auto sign = std::dynamic_pointer_cast<SignView>(screen)) {
            drawSignature(*sign);
            answered = UIDriver::tapText(kSignatureDone);
        } else if (std::dynamic_pointer_cast<ConfirmView>(screen)) {
            answered = UIDriver::tapText(ConfirmView::kConfirmTitle);
        } else {
            answered = UIDriver::tapText(SmsView::kDeclineTitle);
        }
        // Waits until the answered screen is no longer on top; otherwise the next round could find
        // the same prompt and answer it twice.
        if (!answered || !waitFor([&] { return top() != screen; })) return nullptr;
    }
    return nullptr;
}

// The card's running total in cents, for a comparison before and after a payment. It is 0 without
// a local host, so callers must check for the host before they rely on a difference.
int64_t Tour::paidOnCard() const {
    auto* host = peers_.paymentHost();
    return host ? host->journal().netDebit(sim::TestCards::normal().pan) : 0;
}

// With the payment host elsewhere its journal is not at hand; the answer code must do.
bool Tour::serviceResult(const std::string& name, const std::shared_ptr<ResultView>& result, int64_t before,
                         int64_t cents) {
    // Takes the null that payAtConfirmation() returns on failure, so callers can pass its result
    // straight on. The picture comes before the check, so a refusal is pictured too.
    if (!result || !step(name, [] { return true; })) return false;
    // The card already carries earlier trades, so only the change counts: with 2000 before and
    // 7000 after, the payment was 5000.
    if (result->tradeResult().returnCode != std::optional<std::string>("00") ||
        (peers_.paymentHost() && paidOnCard() - before != cents)) {
        std::printf("tour: %s was not booked\n", name.c_str());
        return false;
    }
    return UIDriver::tap(result->backBtn()) && waitFor([&] { return shown<MainView>() == main_; });
}

// The picker is closed through its done handler with no choice made, so the value it opens on is
// taken. kTopUpCents has to match the price of that value, or the journal check in serviceResult()
// fails.
bool Tour::topUp() {
    std::shared_ptr<TelephoneRechargeTableViewController> form;
    if (!openProduct(ProductsView::kRechargeTag)) return false;
    if (!waitFor([&] { return (form = shown<TelephoneRechargeTableViewController>()) != nullptr; })) return false;
    form->tableView()->userSelectRow({1, 0});
    form->pickerView()->doneButtonDidClicked();
    if (!UIDriver::type(form->telephoneTF(), kReceiptPhone)) return false;
    form->nextButtonIsClicked();
    if (!step("topup-form", [&] { return form->confirmButton()->isEnabled(); })) return false;
    if (!UIDriver::tap(form->confirmButton())) return false;
    return payTopUp("topup-confirm", "topup-result");
}

// The top-up's confirmation, its payment and its result; the confirmation is pictured when it has a name.
bool Tour::payTopUp(const char* confirmStep, const char* resultStep) {
    // Shared by both top-ups. Without a step name the confirmation is only waited for, so no
    // picture or number is spent on it.
    std::shared_ptr<TelephoneRechargeConfirmTableViewController> confirm;
    auto confirmShown = [&] { return (confirm = shown<TelephoneRechargeConfirmTableViewController>()) != nullptr; };
    if (!(confirmStep ? step(confirmStep, confirmShown) : waitFor(confirmShown))) return false;
    // Read before the payment is started, so that only this top-up falls into the difference.
    const int64_t before = paidOnCard();
    auto result = payAtConfirmation([&] { return UIDriver::tap(confirm->confirmButton()); });
    return serviceResult(resultStep, result, before, kTopUpCents);
}

bool Tour::topUpWithCheck() {
    std::shared_ptr<TelephoneRecharge2TableViewController> form;
    if (!openProduct(ProductsView::kRecharge2Tag)) return false;
    if (!waitFor([&] { return (form = shown<TelephoneRecharge2TableViewController>()) != nullptr; })) return false;
    form->tableView()->userSelectRow({1, 0});
    form->pickerView()->doneButtonDidClicked();
    if (!UIDriver::type(form->telephoneTF(), kReceiptPhone)) return false;
    form->nextButtonIsClicked();
    // The host names the carrier; the panel of the check has gone.
    if (!step("topup2-checked", [&] {
            // The enabled button alone does not do: with the check still running or its panel
            // still fading, the picture would show the panel. The alpha is held against a small
            // bound because it is a fraction and need not end at exactly zero.
            return form->confirmButton()->isEnabled() && !form->telephoneVerifyTrade() && form->HUD()->alpha() < 0.01;
        }))
        return false;
    if (!UIDriver::tap(form->confirmButton())) return false;
    return payTopUp(nullptr, "topup2-result");
}

bool Tour::payLaboratoryBill() {
    std::shared_ptr<RazazUdoViewController> form;
    if (!openProduct(ProductsView::kRadAdHospitalTag)) return false;
    if (!waitFor([&] { return (form = shown<RazazUdoViewController>()) != nullptr; })) return false;
    form->tableView()->userSelectRow({0, 0});
    auto picker = form->barCodeTypePicker();
    // The picker is pictured while open, with its entry in view; done is then pressed without
    // turning it, so the kind it opened on is taken.
    if (!picker || !step("laboratory-kind-picker", [] { return UIDriver::isTextVisible("发票"); })) return false;
    picker->actionPickerDone();
    // Pairs each text field with its input. The amount keys must come to the same sum as
    // kLaboratoryCents, which the journal is checked against at the end.
    const std::pair<RazazUdoViewController::Tag, const char*> entries[] = {
        {RazazUdoViewController::kConsumerTag, "王五"},
        {RazazUdoViewController::kHospitalTag, "第一医院"},
        {RazazUdoViewController::kCodeTag, "SC2026001"},
        {RazazUdoViewController::kClientTag, "赵六"},
        {RazazUdoViewController::kAmountTag, kLaboratoryAmountKeys},
    };
    for (const auto& [tag, text] : entries) {
        if (!UIDriver::type(form->field(tag), text)) return false;
    }
    // Ends the typing through the form's own handler; the confirm button is then the sign that the
    // form accepts every entry.
    form->doneButtonIsClicked();
    if (!step("laboratory-form", [&] { return form->confirmButton()->isEnabled(); })) return false;
    if (!UIDriver::tap(form->confirmButton())) return false;
    std::shared_ptr<RazazUdoConfirmTableViewController> confirm;
    if (!step("laboratory-confirm", [&] { return (confirm = shown<RazazUdoConfirmTableViewController>()) != nullptr; }))
        return false;
    const int64_t before = paidOnCard();
    auto result = payAtConfirmation([&] { return UIDriver::tap(confirm->confirmButton()); });
    return serviceResult("laboratory-result", result, before, kLaboratoryCents);
}

// Answers the trade's prompts (signs on the phone, confirms, declines the SMS receipt), then
// waits for the result and takes it back to the main screen; false unless the host approved it.
bool Tour::approvedResult(const std::string& name) {
    std::shared_ptr<ResultView> result;
    // Answers the prompts from inside the wait, as transferPayer() does: the condition is
    // evaluated again and again and deals with whichever prompt is on top, all within one
    // time-out.
    const bool reached = waitFor([&] {
        if (auto sign = shown<SignView>(); sign && !sign->palette()->frame().isEmpty()) {
            auto window = platform::Application::shared().keyWindow();
            window->renderImage();
            const platform::Rect palette = sign->palette()->frame();
            UIDriver::pan(window, {palette.minX() + 60, palette.midY() - 30}, {palette.maxX() - 60, palette.midY() + 30},
                          8);
            UIDriver::tapText(kSignatureDone);
        } else if (shown<ConfirmView>()) {
            UIDriver::tapText(ConfirmView::kConfirmTitle);
        } else if (shown<SmsView>()) {
            UIDriver::tapText(SmsView::kDeclineTitle);
        }
        return (result = shown<ResultView>()) != nullptr;
    });
    // Done before the outcome is looked at, so the reader is empty for the next stage and also
    // after a failure.
    peers_.readerHandler()->removeCard();
    if (!reached) {
        std::printf("tour: the %s trade stopped on %s\n", name.c_str(), top() ? top()->className().c_str() : "no screen");
        return false;
    }
    // Pictured before the code is checked, so a refused trade leaves a picture of its result as
    // well.
    if (!step(name, [] { return true; })) return false;
    if (result->tradeResult().returnCode != std::optional<std::string>("00")) {
        std::printf("tour: the %s trade was refused\n", name.c_str());
        return false;
    }
    return UIDriver::tap(result->backBtn());
}

// A repayment of 100.00 to a card of the first bank, its number read by the reader.
bool Tour::repay() {
    if (!openProduct(ProductsView::kRepaymentTag)) return false;
    std::shared_ptr<IssueBankTableViewController> chooser;
    if (!step("repayment-banks", [&] { return (chooser = shown<IssueBankTableViewController>()) != nullptr; }))
        return false;
    // Takes the first bank in the list, so kCreditCard has to be a card that this bank's form
    // accepts.
    chooser->tableView()->userSelectRow({0, 0});
    std::shared_ptr<RepaymentViewController> form;
    if (!waitFor([&] { return (form = shown<RepaymentViewController>()) != nullptr; })) return false;
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe(kCreditCard));
    if (!UIDriver::tap(form->cardCell()->imageButton())) return false;
    // The number alone is not enough: the message panel must be hidden too before the walk goes on
    // with the form.
    if (!waitFor([&] { return form->panByDevice().has_value() && form->messageView()->isHidden(); })) return false;
    // Two cards take part: this one only supplies its number and must leave the reader before the
    // paying card is presented on the confirmation screen.
    peers_.readerHandler()->removeCard();
    // Entered one character at a time, so the field handles each key as it would from a keyboard.
    for (char key : std::string(kRepaymentKeys)) form->amountTextField()->insertText(std::string(1, key));
    if (!step("repayment-form", [&] { return form->nextButton()->isEnabled(); })) return false;
    if (!UIDriver::tap(form->nextButton())) return false;
    std::shared_ptr<RepaymentConfirmTableViewController> confirm;
    if (!step("repayment-confirm", [&] { return (confirm = shown<RepaymentConfirmTableViewController>()) != nullptr; }))
        return false;
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe());
    peers_.readerHandler()->typePin(sim::TestCards::normal().pin);
    if (!UIDriver::tap(confirm->confirmButton())) return false;
    return approvedResult("repayment-result");
}

// A taxi fare of 50.00 on the fixed-rate product.
bool Tour::payTaxiFare() {
    if (!openProduct(ProductsView::kMongoTexiTag)) return false;
    std::shared_ptr<MongoTexiViewController> taxi;
    if (!waitFor([&] { return (taxi = shown<MongoTexiViewController>()) != nullptr; })) return false;
    for (char key : std::string(kTaxiKeys)) taxi->inputTextField()->insertText(std::string(1, key));
    // The field's finished text is checked before a card is offered, so a wrong fare is never
    // charged.
    if (!step("taxi", [&] { return taxi->inputTextField()->text() == "50.00"; })) return false;
    // This product has no confirmation form: the pay button starts the trade at once, so the card
    // and PIN must be in place before it is tapped.
    peers_.readerHandler()->presentCard(sim::ReaderCard::stripe());
    peers_.readerHandler()->typePin(sim::TestCards::normal().pin);
    if (!UIDriver::tap(taxi->payButton())) return false;
    return approvedResult("taxi-result");
}

}  // namespace pos
