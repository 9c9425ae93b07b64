// The point-of-sale program. Starts the test peers in this process (emulated reader, payment
// and key-management hosts, member system, update server, feedback service), points the
// settings at them and runs the application: in a desktop window when a display exists,
// headless otherwise.
// Usage: pos [--settings FILE] [--trade-host HOST] [--trade-port N] [--kms-port N] [--member-url URL]
//            [--tour DIR]
//   A settings file or a host flag points the app at hosts started elsewhere (apps/host,
//   apps/member, apps/update, apps/feedback); the peers it names are then not started here.
//   --trade-host names the host of both the payment and the key-management service. --tour
//   walks the main road headless (log-in, sign-in, a sale of 12.34 signed on the phone, every
//   tab, the side menu and its screens), writes one PNG per screen into DIR and exits 0 only
//   when every step was seen.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "apps/pos/Tour.h"
#include "platform/foundation/DispatchQueue.h"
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
};

int usage() {
    std::fprintf(stderr,
                 "usage: pos [--settings FILE] [--trade-host HOST] [--trade-port N] [--kms-port N] "
                 "[--member-url URL] [--tour DIR]\n");
    return 2;
}

bool parsePort(const std::string& text, uint16_t& port) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// The settings file is read first, so the flags override it whatever their order.
std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) != "--settings") continue;
        std::string error;
        auto settings = pos::AppSettings::fromJsonFile(argv[i + 1], &error);
        if (!settings) {
            std::fprintf(stderr, "pos: %s\n", error.c_str());
            return std::nullopt;
        }
        arguments.settings = *settings;
        arguments.hostsElsewhere = true;
        arguments.memberElsewhere = !settings->memberBaseURL.empty();
        arguments.updateElsewhere = !settings->updateServerURL.empty();
        arguments.feedbackElsewhere = !settings->feedbackServerURL.empty();
    }
    auto& settings = arguments.settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[i + 1];
        if (flag == "--settings") continue;
        if (flag == "--tour") {
            arguments.tourFolder = value;
            continue;
        }
        if (flag == "--trade-host") {
            settings.tradeHost = settings.kmsHost = value;
        } else if (flag == "--trade-port") {
            if (!parsePort(value, settings.tradePort)) return std::nullopt;
        } else if (flag == "--kms-port") {
            if (!parsePort(value, settings.kmsPort)) return std::nullopt;
        } else if (flag == "--member-url") {
            settings.memberBaseURL = value;
            arguments.memberElsewhere = true;
            continue;
        } else {
            return std::nullopt;
        }
        arguments.hostsElsewhere = true;
    }
    return arguments;
}

// SIGINT and SIGTERM end the application loop on the main queue, so the app terminates as
// usual (the object store is saved); SIGUSR1 only ends the waiter once the loop is over.
class SignalWaiter {
public:
    SignalWaiter() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGUSR1);
        // Blocked before any thread starts, so every thread inherits it and only sigwait takes them.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::thread([this] {
            int received = 0;
            sigwait(&signals_, &received);
            if (received == SIGUSR1) return;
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

sim::ReaderCommandHandler::Config tourReader() {
    sim::ReaderCommandHandler::Config config;
    config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kSignatureBit);
    return config;
}

// The strip beside the phone's screen, for a person at the desktop window.
void showControlStrip(pos::ControlStrip& strip) {
    std::vector<platform::DesktopWindow::StripButton> buttons;
    for (auto& control : strip.controls()) buttons.push_back({control.title, control.action});
    platform::DesktopWindow::setControlStrip(std::move(buttons));
}

void describe(const pos::AppSettings& settings) {
    std::printf("payment host %s:%u, key-management host %s:%u, member system %s\n", settings.tradeHost.c_str(),
                settings.tradePort, settings.kmsHost.c_str(), settings.kmsPort, settings.memberBaseURL.c_str());
    std::printf("update document %s, feedback service %s\n", settings.updateServerURL.c_str(),
                settings.feedbackServerURL.c_str());
    if (platform::Application::showsDesktopWindow()) {
        std::printf("window: desktop window on the display\n");
    } else {
        std::printf("headless: no display\n");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    auto arguments = parseArguments(argc, argv);
    if (!arguments) return usage();
    std::signal(SIGPIPE, SIG_IGN);
    SignalWaiter waiter;

    pos::EmbeddedPeers peers;
    // The tour signs on the phone: its reader has no signature pad.
    if (arguments->tourFolder) peers.setReaderConfig(tourReader());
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
    describe(arguments->settings);
    if (arguments->tourFolder) {
        pos::Tour tour(peers, arguments->settings, *arguments->tourFolder);
        const bool walked = tour.walk();
        peers.stop();
        return walked ? 0 : 1;
    }
    pos::ControlStrip strip(peers);
    if (platform::Application::showsDesktopWindow()) showControlStrip(strip);
    const int status = platform::Application::shared().run(std::make_shared<pos::AppDelegate>(arguments->settings));
    platform::DesktopWindow::setControlStrip({});
    peers.stop();
    return status;
}
