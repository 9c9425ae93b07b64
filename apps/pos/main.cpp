// The point-of-sale program. Starts the test peers in this process (emulated reader, payment
// and key-management hosts, member system, update server, feedback service), points the
// settings at them and runs the application: in a desktop window when a display exists,
// headless otherwise. A settings file or a host flag points the app at hosts started elsewhere
// (apps/host, apps/member, apps/update, apps/feedback); the peers it names are then not
// started here. `pos --help` prints the options and how to make a first sale.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "apps/pos/Tour.h"
#include "apps/pos/WindowTour.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/HomeLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"

namespace {

struct Arguments {
    pos::AppSettings settings;
    bool hostsElsewhere = false;
    bool memberElsewhere = false;
    bool updateElsewhere = false;
    bool feedbackElsewhere = false;
    std::optional<std::string> tourFolder;
    bool tourInWindow = false;
    std::string tourLeg;
    bool help = false;
    bool debugLog = false;
    bool fresh = false;
    double windowScale = 0;
};

constexpr const char* kUsage =
    "usage: pos [--settings FILE] [--trade-host HOST] [--trade-port N] [--kms-port N] [--member-url URL]\n"
    "           [--scale S] [--debug-log] [--fresh] [--tour DIR [--window [--leg NAME]]] [--help]\n";

constexpr const char* kHelp =
    "  --settings FILE    read host addresses and ports from a JSON settings file\n"
    "  --trade-host HOST  the payment and key-management host (default: the embedded peers)\n"
    "  --trade-port N     the payment host's port      --kms-port N  the key-management port\n"
    "  --member-url URL   the member system's address\n"
    "  --scale S          the window's pixels per point, 0.5 to 4 (default: fits the display)\n"
    "  --debug-log        turn on every library's debug lines (the reader's among them) on stderr\n"
    "  --fresh            start the embedded peers afresh: forget the trades, records and changed\n"
    "                     passwords they kept in the app's data folder; the member system then holds\n"
    "                     only its example records (a tour always starts them afresh), and the\n"
    "                     log-in forgets the password it remembered\n"
    "  --tour DIR         walk the main road headless and write one PNG per screen into DIR\n"
    "  --window           with --tour: walk in the desktop window, driven by mouse and key events only\n"
    "  --leg NAME         with --window: walk only that leg of it after the log-in (void, refund, cards,\n"
    "                     transfer, bills or menus)\n"
    "\n"
    "A first sale against the embedded peers:\n"
    "  1. Log in as operator 13800000001 with password 123456, or the one it was changed to (--fresh\n"
    "     goes back to 123456); Return moves to the next field.\n"
    "  2. Choose the reader R8-EMU-0001 in the list; the app signs in to the payment host.\n"
    "  3. Tap \"确认交易\" on the result, type the amount on the keypad (10.00 at least) and tap\n"
    "     \"刷卡支付\".\n"
    "  4. Present a card with the strip right of the screen: \"刷卡\", \"插卡\" or \"挥卡\", then type its\n"
    "     PIN with \"输入密码 123456\" (or key it on the keyboard) when the reader's display asks.\n"
    "  5. Sign on the reader or on the phone (the strip's signature key chooses), send or skip the\n"
    "     SMS receipt. \"取出卡片\" takes the card out before the next one. A void or refund asks\n"
    "     for manager 99 with password 888888.\n"
    "Test cards: 6222021234567890128 (normal, the strip's card), ...0136 (lost), ...0144 (expired),\n"
    "...0151 (balance 10.00); every PIN is 123456. Ctrl+Q quits the window.\n";

int usage(const std::string& error) {
    std::fprintf(stderr, "pos: %s\n", error.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
}

bool parseScale(const std::string& text, double& scale) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0.5 && value <= 4)) return false;
    scale = value;
    return true;
}

bool parsePort(const std::string& text, uint16_t& port) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool knownLeg(const std::string& name) {
    const auto legs = pos::WindowTour::legNames();
    return std::find(legs.begin(), legs.end(), name) != legs.end();
}

std::string legList() {
    std::string list;
    for (const auto& name : pos::WindowTour::legNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// The settings file is read first, so the flags override it whatever their order. On a wrong
// option `error` says which option and why.
std::optional<Arguments> parseArguments(int argc, char** argv, std::string& error) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) != "--settings") continue;
        std::string fileError;
        pos::AppSettings::Named named;
        auto settings = pos::AppSettings::fromJsonFile(argv[i + 1], &fileError, &named);
        if (!settings) {
            error = "--settings " + std::string(argv[i + 1]) + ": " + fileError;
            return std::nullopt;
        }
        // Only the programs the file names are elsewhere; the others stay embedded.
        arguments.settings = *settings;
        arguments.hostsElsewhere = named.tradeHosts;
        arguments.memberElsewhere = named.memberSystem;
        arguments.updateElsewhere = named.updateServer;
        arguments.feedbackElsewhere = named.feedbackService;
        ++i;
    }
    auto& settings = arguments.settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            arguments.help = true;
            return arguments;
        }
        if (flag == "--debug-log" || flag == "--window" || flag == "--fresh") {
            (flag == "--window" ? arguments.tourInWindow : flag == "--fresh" ? arguments.fresh : arguments.debugLog) = true;
            --i;  // a flag without a value
            continue;
        }
        static const char* const kValued[] = {"--settings", "--tour",     "--scale",      "--trade-host",
                                              "--trade-port", "--kms-port", "--member-url", "--leg"};
        if (std::find(std::begin(kValued), std::end(kValued), flag) == std::end(kValued)) {
            error = "unknown option " + flag;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = flag + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[i + 1];
        if (flag == "--settings") continue;
        if (flag == "--tour") {
            arguments.tourFolder = value;
            continue;
        }
        if (flag == "--leg") {
            if (!knownLeg(value)) {
                error = "--leg " + value + ": the window tour's legs are " + legList();
                return std::nullopt;
            }
            arguments.tourLeg = value;
            continue;
        }
        if (flag == "--scale") {
            if (!parseScale(value, arguments.windowScale)) {
                error = "--scale " + value + ": the window's pixels per point must be a number from 0.5 to 4";
                return std::nullopt;
            }
            continue;
        }
        if (flag == "--trade-host") {
            settings.tradeHost = settings.kmsHost = value;
        } else if (flag == "--trade-port" || flag == "--kms-port") {
            if (!parsePort(value, flag == "--trade-port" ? settings.tradePort : settings.kmsPort)) {
                error = flag + " " + value + ": a port must be a whole number from 1 to 65535";
                return std::nullopt;
            }
        } else {  // --member-url
            settings.memberBaseURL = value;
            arguments.memberElsewhere = true;
            continue;
        }
        arguments.hostsElsewhere = true;
    }
    if (arguments.tourInWindow && !arguments.tourFolder) {
        error = "--window walks the tour in the window: it needs --tour DIR";
        return std::nullopt;
    }
    if (!arguments.tourLeg.empty() && !arguments.tourInWindow) {
        error = "--leg walks a leg of the tour in the window: it needs --tour DIR --window";
        return std::nullopt;
    }
    return arguments;
}

// SIGINT, SIGTERM and SIGHUP (the terminal that started the program closed) begin the quit at
// once, on the waiter's thread however busy the main loop is, and end the application loop on
// the main queue, so the app terminates as on every other quit (the object store is saved, the
// reader's link closed) and a tour stops at its next step; SIGUSR1 only ends the waiter once
// the loop is over.
class SignalWaiter {
public:
    explicit SignalWaiter(std::function<void()> quitBegins) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGHUP);
        sigaddset(&signals_, SIGUSR1);
        // Blocked before any thread starts, so every thread inherits it and only sigwait takes them.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this, quitBegins = std::move(quitBegins)] {
            int received = 0;
            sigwait(&signals_, &received);
            if (received == SIGUSR1) return;
            quitBegins();
            platform::DispatchQueue::main()->async([] { platform::Application::shared().stop(); });
        });
    }
    ~SignalWaiter() {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    sigset_t signals_;
    std::thread thread_;
};

// The strip beside the phone's screen, for a person at the desktop window.
void showControlStrip(pos::ControlStrip& strip) {
    std::vector<platform::DesktopWindow::StripButton> buttons;
    for (auto& control : strip.controls()) buttons.push_back({control.title, control.action, control.currentTitle});
    platform::DesktopWindow::setControlStrip(std::move(buttons));
    platform::DesktopWindow::setStripStatus([&strip] { return strip.statusLines(); });
}

void describe(const pos::AppSettings& settings, bool touring) {
    std::printf("payment host %s:%u, key-management host %s:%u, member system %s\n", settings.tradeHost.c_str(),
                settings.tradePort, settings.kmsHost.c_str(), settings.kmsPort, settings.memberBaseURL.c_str());
    std::printf("update document %s, feedback service %s\n", settings.updateServerURL.c_str(),
                settings.feedbackServerURL.c_str());
    if (touring) {
        std::printf("tour: walking the main road\n");
    } else if (platform::Application::showsDesktopWindow()) {
        std::printf("window: desktop window on the display; log in as operator 13800000001, password 123456 unless\n"
                    "changed (pos --help: a first sale)\n");
    } else {
        std::printf("headless: no display, so the app runs unseen with its peers until Ctrl-C.\n"
                    "To see it, run it where a display is (DISPLAY set), or run `pos --tour DIR` to walk the\n"
                    "main road and write a picture of every screen into DIR.\n");
    }
    std::fflush(stdout);
}

// How long a program started on a home waits for an earlier one there that is still ending: the
// earlier one's end is bounded from its quit, and its process then still has to go.
constexpr std::chrono::milliseconds kWaitForAnEndingProgram{
    static_cast<long>(platform::ProcessExit::kDefaultBoundSeconds * 1000) + 2000};

// Everything the program does up to its end: the application's loop, then the peers stopped
// (requests still running against them fail at once rather than wait for an answer).
int runProgram(int argc, char** argv) {
    std::string argumentError;
    auto arguments = parseArguments(argc, argv, argumentError);
    if (!arguments) return usage(argumentError);
    if (arguments->help) return help();
    // One program at a time on a home, its stores each with a single writer. Never destroyed:
    // the home is held until the process is gone, past the work that finishes after the loop
    // and the exit handlers; the system lets go of it then. An earlier program that is still
    // ending is waited for a few seconds, as a person who closed it and starts it again expects.
    static const platform::HomeLock& homeLock = *new platform::HomeLock(
        platform::Paths::home(), kWaitForAnEndingProgram, [](const platform::HomeLock& lock) {
            std::fprintf(stderr, "pos: an earlier program%s on the app's home %s is still ending: waiting for it\n",
                         lock.holder() ? (" (process " + std::to_string(*lock.holder()) + ")").c_str() : "",
                         platform::Paths::home().c_str());
        });
    if (!homeLock.held()) {
        std::fprintf(stderr, "pos: %s\n", homeLock.refusal().c_str());
        return 1;
    }
    // The moment a quit begins, by whichever road: a program started on the home from then on
    // waits for this one, and the exit's bound counts from then, over every step of the end.
    const auto quitBegins = [] {
        homeLock.markEnding();
        platform::ProcessExit::beginEnd();
    };
    platform::Application::shared().setQuitHandler(quitBegins);
    platform::Logger::setDebugLines(arguments->debugLog);
    std::signal(SIGPIPE, SIG_IGN);
    SignalWaiter waiter(quitBegins);

    pos::EmbeddedPeers peers;
    // The headless tour signs on the phone: its reader has no signature pad.
    if (arguments->tourFolder && !arguments->tourInWindow) peers.setReaderConfig(pos::Tour::readerConfig());
    // The peers keep their journal in the app's data folder, so a restart keeps the records and
    // a changed password; a tour walks from the peers' first state.
    peers.setJournalFile(pos::EmbeddedPeers::keptJournalFile(arguments->fresh || arguments->tourFolder));
    arguments->settings.memberSystemStartsAfresh = arguments->fresh && !arguments->memberElsewhere;
    std::string error;
    const pos::EmbeddedPeers::Choice choice{.reader = true,
                                            .paymentHost = !arguments->hostsElsewhere,
                                            .memberSystem = !arguments->memberElsewhere,
                                            .updateServer = !arguments->updateElsewhere,
                                            .feedbackService = !arguments->feedbackElsewhere};
    if (!peers.start(arguments->settings, choice, &error)) {
        std::fprintf(stderr, "pos: %s\n", error.c_str());
        return 1;
    }
    describe(arguments->settings, arguments->tourFolder.has_value());
    if (arguments->tourFolder && arguments->tourInWindow) {
        pos::ControlStrip strip(peers);
        showControlStrip(strip);
        const int status = pos::WindowTour(peers, strip, arguments->settings, *arguments->tourFolder, arguments->tourLeg).run();
        quitBegins();
        platform::DesktopWindow::setControlStrip({});
        platform::DesktopWindow::setStripStatus(nullptr);
        peers.stop();
        return status;
    }
    if (arguments->tourFolder) {
        pos::Tour tour(peers, arguments->settings, *arguments->tourFolder);
        const bool walked = tour.walk();
        quitBegins();
        peers.stop();
        return walked ? 0 : 1;
    }
    pos::ControlStrip strip(peers);
    if (platform::Application::showsDesktopWindow()) showControlStrip(strip);
    platform::DesktopWindow::setDefaultScale(arguments->windowScale);
    const int status = platform::Application::shared().run(std::make_shared<pos::AppDelegate>(arguments->settings));
    quitBegins();
    platform::DesktopWindow::setControlStrip({});
    platform::DesktopWindow::setStripStatus(nullptr);
    peers.stop();
    return status;
}

}  // namespace

// The program ends in one order: no new work, the work running finishes (or is abandoned after
// a bound), and only then the libraries' exit handlers. The bound counts from the quit, so the
// app's own end and the peers' stop spend part of it rather than come before it.
int main(int argc, char** argv) {
    const int status = runProgram(argc, argv);
    platform::ProcessExit::finish(status, platform::ProcessExit::Handlers::Run);
}
