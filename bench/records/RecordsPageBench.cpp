// The cost of one page of the trade records at 10, 1,000 and 10,000 journal rows: the member
// system answering a page of 10 (its own time, asked over HTTP as a terminal asks), and the
// app asking for the page and for the header's totals through its member-system client (the
// whole round trip: encryption, request, answer parsing). Prints each cost and its ratio to
// the 10-row journal's; the goal is the 10,000-row page within 1.5 times the 10-row page. The
// peers run in this process, so the app's CPU time includes the member system's answer: the
// app's own is the difference.
// Usage: RecordsPageBench [pages per size, 30]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/HostJournal.h"
#include "sim/member/JournalLedger.h"
#include "sim/member/MemberServer.h"

namespace {

constexpr const char* kOperator = "13800000001";
constexpr const char* kDevice = "SN20261212";
// The page sizes the records tab asks with: a list page, and the header's one-row page.
constexpr int kPageSize = 10;
constexpr int kHeaderPageSize = 1;

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Books `rows` sales for the operator, each under a request naming the operator.
void fill(sim::HostJournal& journal, int rows) {
    const std::string request = platform::dumpJson(platform::Json{{"member_no", kOperator}});
    platform::Bytes body(request.begin(), request.end());
    body.insert(body.end(), 8, 0x5A);
    for (int i = 1; i <= rows; ++i) {
        sim::HostJournal::Trade sale;
        sale.messageId = journal.addMessage({0, "trade", "in", 901, "HW0000000001", "", body});
        sale.serial = "HW0000000001";
        sale.transType = 901;
        sale.trace = i;
        sale.card = "6222021234567890128";
        sale.amount = 100 + i;
        sale.returnCode = "00";
        if (!journal.book(sale, {}, std::vector<sim::HostJournal::Trade>{})) {
            std::fprintf(stderr, "the journal did not take sale %d\n", i);
            std::exit(1);
        }
    }
}

void logIn(int port) {
    pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", port);
    auto global = pos::GlobleData::sharedInstance();
    global->setLogin_appcd("10000");
    global->setLogin_appver(std::string(pos::GlobleData::kAppVersion));
    global->setLogin_hwver("R8-1.0.2");
    global->setLogin_devicecd(kDevice);
    global->setLogin_username(std::string(kOperator));
    global->setLogin_password("123456");
    global->setLogin_sign("10000|" + std::string(pos::GlobleData::kAppVersion) + "|" + kDevice + "|" + kOperator);
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

// One getTrads round trip of the app, as the records tab sends it, waited for on the main loop.
Cost appPage(int size, const std::string& start, const std::string& end) {
    const double wall = wallMs();
    const double cpu = processCpuMs();
    bool answered = false;
    pos::MemberSystemManager::sharedInstance()->getTrads(
        1, size, start, end, [&](const std::string&, const std::optional<platform::Json>&) { answered = true; });
    platform::RunLoop::main()->runUntil([&] { return answered; }, platform::seconds(60));
    return {wallMs() - wall, processCpuMs() - cpu};
}

// The member system's answer to one page, asked over HTTP with parameters a terminal sends.
Cost peerPage(httplib::Client& client, const std::string& query) {
    const double wall = wallMs();
    const double cpu = processCpuMs();
    auto result = client.Get(query.c_str());
    if (!result || result->status != 200) std::fprintf(stderr, "no answer from the member system\n");
    return {wallMs() - wall, processCpuMs() - cpu};
}

struct Row {
    int journalRows;
    Cost peer, appPage, appHeader;
};

Row measure(int journalRows, int pages) {
    sim::HostJournal journal;
    fill(journal, journalRows);
    sim::MemberServer::Options options;
    options.port = 0;
    sim::MemberServer server(options);
    server.setLedger(std::make_shared<sim::JournalLedger>(journal));
    if (!server.start()) {
        std::fprintf(stderr, "the member system did not start\n");
        std::exit(1);
    }
    logIn(server.port());
    const std::string today = platform::Date::now().format("yyyyMMdd");
    const std::string start = platform::Date::now().addingSeconds(-2 * 86400.0).format("yyyyMMdd") + "000000";
    const std::string end = today + "235959";

    // The peer's own cost: the terminal's request captured once, then sent again as it is.
    appPage(10, start, end);
    const auto received = server.received();
    const std::string query = received.back().path + "?parms=" + httplib::detail::encode_query_param(received.back().rawParms);
    httplib::Client client("127.0.0.1", server.port());

    Row row{journalRows, {}, {}, {}};
    for (int i = 0; i < pages; ++i) {
        const Cost peer = peerPage(client, query);
        const Cost page = appPage(kPageSize, start, end);
        const Cost header = appPage(kHeaderPageSize, today + "000000", end);
        row.peer.wall += peer.wall / pages;
        row.peer.cpu += peer.cpu / pages;
        row.appPage.wall += page.wall / pages;
        row.appPage.cpu += page.cpu / pages;
        row.appHeader.wall += header.wall / pages;
        row.appHeader.cpu += header.cpu / pages;
    }
    server.stop();
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<Row> rows;
    for (int journalRows : {10, 1000, 10000}) rows.push_back(measure(journalRows, pages));
    std::printf("%-8s %28s %28s %28s\n", "rows", "member system page (ms)", "app page round trip (ms)",
                "app header round trip (ms)");
    for (const auto& row : rows) {
        std::printf("%-8d wall %7.2f cpu %7.2f   wall %7.2f cpu %7.2f   wall %7.2f cpu %7.2f\n", row.journalRows,
                    row.peer.wall, row.peer.cpu, row.appPage.wall, row.appPage.cpu, row.appHeader.wall,
                    row.appHeader.cpu);
    }
    const Row& base = rows.front();
    const Row& large = rows.back();
    const double peerRatio = large.peer.wall / base.peer.wall;
    const double pageRatio = large.appPage.wall / base.appPage.wall;
    const double headerRatio = large.appHeader.wall / base.appHeader.wall;
    std::printf("10,000 rows against 10: member system page %.2fx, app page %.2fx, app header %.2fx (goal 1.5x)\n",
                peerRatio, pageRatio, headerRatio);
    return 0;
}
