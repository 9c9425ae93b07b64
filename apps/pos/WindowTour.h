#pragma once
// The walk of the application through its real desktop window, driven only by mouse and key
// events put into the window's event queue, as a person at the desktop drives it: log-in,
// the reader, a sale signed on the phone, the records with a void and a refund through the
// manager's password (a wrong one first) after a sale by chip signed on the reader, a reprint,
// a contactless sale and the records after it, the README's other test cards and a wrong PIN
// typed on the keyboard; from the products tab a transfer (the payer's form pictured with the
// keyboard up), both top-ups (confirmed with a double click, which opens one confirmation), a
// credit-card repayment, a taxi fare and the records after them, and the laboratory bill whose
// scan screen is opened while a field is typed in, with its code held up to the camera; the
// summary, the side menu's
// screens (settings, the version screen with the app's and the firmware's update checks, help)
// with feedback typed and sent, then a password change, a log-in with the new password, the
// version screen again and a change back. A picture of the window is written at every step,
// and a main loop that stops turning for two seconds fails the walk at once, naming the step;
// on every screen at rest (but the forms whose card button plays its hint), at the trade's
// prompts and after the manager's prompt, the busy overlay, the keyboard and the amount picker
// have closed, a main loop that does not come to rest fails it too. The walk is made of legs
// that each can be walked alone from a fresh home, after the same log-in.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"

namespace platform {
class DesktopWindow;
class MainLoopWatchdog;
class View;
}  // namespace platform

namespace pos {

class AppDelegate;
class ControlStrip;
class EmbeddedPeers;
class WindowDriver;

class WindowTour {
public:
    static constexpr double kPictureScale = 2;
    static constexpr std::chrono::seconds kStepTimeout{60};
    // The longest a step waits for the screen's animations to end before its picture.
    static constexpr std::chrono::milliseconds kAnimationBound{1500};

    // Walks the whole road, or only the leg of that name after the log-in that opens every walk.
    WindowTour(EmbeddedPeers& peers, ControlStrip& strip, AppSettings settings, std::filesystem::path folder,
               std::string leg = {});
    ~WindowTour();

    // The names of the legs the walk is made of, in its order.
    static std::vector<std::string> legNames();

    // Opens the window, launches the application, walks and terminates it. 0 when every step
    // was seen; 1 when one was not (or the main loop froze: the process then ends at once).
    int run();

private:
    struct Leg {
        const char* name;
        bool (WindowTour::*walk)();
    };
    static const std::vector<Leg>& legs();

    // On the walking thread.
    [[nodiscard]] bool walk();
    [[nodiscard]] bool step(const std::string& name, const std::function<bool()>& reached);
    [[nodiscard]] bool logIn(const std::string& password);
    [[nodiscard]] bool changePassword(const std::string& from, const std::string& to);
    [[nodiscard]] bool chooseReader();
    [[nodiscard]] bool signInResult();
    [[nodiscard]] bool saleAndVoid();
    [[nodiscard]] bool chipSaleAndRefund();
    [[nodiscard]] bool sell(const std::string& name, const char* presentation, bool approved,
                            const std::string& pinKeys = "");
    [[nodiscard]] bool testCards();
    // The strip's PIN key pressed while the reader asks for no PIN: refused, and the strip says so.
    [[nodiscard]] bool pinKeyNotAsked();
    int64_t paidOnCard() const;
    // The PIN is typed with the strip's key, or with these keys on the desktop keyboard.
    [[nodiscard]] bool answerPromptsUntilResult(const std::string& resultStep, const std::string& pinKeys = "");
    [[nodiscard]] bool signOnPhone();
    [[nodiscard]] bool showTab(int type);
    [[nodiscard]] bool reprint();
    std::size_t printedSlips() const;
    [[nodiscard]] bool managerPassword(const std::string& action, const std::string& stepName);
    [[nodiscard]] bool openRecord(const std::string& action);
    [[nodiscard]] bool clickAlertButton();
    // Double-clicks the refusal's button over the open record's buttons: the second click, on
    // the closing alert, prints, voids and refunds nothing.
    [[nodiscard]] bool doubleClickRefusal(const std::string& dialogTitle);
    [[nodiscard]] bool restsAfter(const std::string& what) const;
    [[nodiscard]] bool scanLaboratoryCode();
    [[nodiscard]] bool fill(const std::function<std::shared_ptr<platform::View>()>& field, const std::string& text);
    [[nodiscard]] bool closeKeyboard();
    [[nodiscard]] bool openProduct(int tag, const std::string& className);
    [[nodiscard]] bool payService(const std::string& resultStep,
                                  const std::function<std::shared_ptr<platform::View>()>& start, bool debitsCard = true);
    [[nodiscard]] bool transferAndTopUps();
    [[nodiscard]] bool bills();
    [[nodiscard]] bool transfer();
    [[nodiscard]] bool topUp(int tag, const std::string& className, const std::string& name);
    [[nodiscard]] bool repay();
    [[nodiscard]] bool payTaxiFare();
    [[nodiscard]] bool payLaboratoryBill();
    std::string newestRecord() const;
    [[nodiscard]] bool records(const std::string& name, const std::string& newestBefore);
    [[nodiscard]] bool uploadOfflineRecords();
    [[nodiscard]] bool updateChecks();
    std::string firmwareVersion() const;
    [[nodiscard]] bool versionAfterUpdate();
    [[nodiscard]] bool summary();
    [[nodiscard]] bool menuScreens();
    [[nodiscard]] bool menusAndPassword();
    [[nodiscard]] bool openMenuEntry(const std::string& title, const std::string& className, const std::string& stepName);
    [[nodiscard]] bool feedback();
    [[nodiscard]] bool backToMain();
    std::string screenName() const;
    void say(const std::string& line) const;

    EmbeddedPeers& peers_;
    ControlStrip& strip_;
    AppSettings settings_;
    std::filesystem::path folder_;
    std::string leg_;
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<platform::DesktopWindow> window_;
    std::unique_ptr<WindowDriver> driver_;
    std::unique_ptr<platform::MainLoopWatchdog> watchdog_;
    std::vector<std::string> seen_;
};

}  // namespace pos
