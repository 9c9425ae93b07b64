// Runs the emulated update server until interrupted:
//   update_server [--host 127.0.0.1] [--port N] [--script NAME]
// It prints the update document's address; the application trusts its certificate through
// the build's test authority (resources/update_test_authority.der). Scripts: normal,
// not-found, empty-body, truncated, bad-package-header, slow-body, wrong-certificate,
// not-xml, plain-link, redirect.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/foundation/Condition.h"
#include "sim/update/UpdateServer.h"

namespace {

// The handler does nothing but set this flag, since a volatile sig_atomic_t is what a signal
// handler may portably write; main polls it.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

const std::map<std::string, sim::UpdateServer::Script>& scripts() {
    using Script = sim::UpdateServer::Script;
    // Built on the first call and shared by later ones, so main's count() and at() look in the
    // same map.
    static const std::map<std::string, Script> table = {
        {"normal", Script::Normal},
        {"not-found", Script::NotFound},
        {"empty-body", Script::EmptyBody},
        {"truncated", Script::Truncated},
        {"bad-package-header", Script::BadPackageHeader},
        {"slow-body", Script::SlowBody},
        {"wrong-certificate", Script::WrongCertificate},
        {"not-xml", Script::NotXml},
        {"plain-link", Script::PlainLink},
        {"redirect", Script::Redirect},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = sim::UpdateServer::defaultOptions();
    auto script = sim::UpdateServer::Script::Normal;
    // Arguments are read as flag and value pairs: "--port 8080 --script redirect" gives argc 5, so
    // i takes 1 and 3. A repeated flag overrides the earlier one.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--host") {
            options.host = value;
        } else if (flag == "--port") {
            options.port = std::atoi(value.c_str());
        } else if (flag == "--script" && scripts().count(value)) {
            // at() cannot throw here, because the condition has already found the name; an unknown
            // name falls through to the usage message and exit status 2.
            script = scripts().at(value);
        } else {
            std::fprintf(stderr, "usage: update_server [--host H] [--port N] [--script NAME]\n");
            return 2;
        }
    }
    sim::UpdateServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "update server: cannot start on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    // Set before the address is printed, so a client that waits for that line meets the chosen
    // script.
    server.setScript(script);
    std::printf("update document at %s\nfirmware at %s\n", server.documentURL().c_str(), server.firmwareURL().c_str());
    // Output to a pipe or file is buffered, and without this flush a reader could wait for the
    // address until the program exits.
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Nothing signals this condition: it serves as a timed sleep, so an interrupt is noticed
    // within about 200 ms and stop() still runs.
    platform::Condition idle;
    idle.lock();
    while (!interrupted) idle.waitFor(platform::milliseconds(200));
    idle.unlock();
    server.stop();
    return 0;
}
