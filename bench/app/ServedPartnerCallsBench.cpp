// The cost of one partner call in the served-call memory (looked up, kept as taken, kept with
// its answer, each written durably) when it keeps 10 calls and when it keeps 10,000, every one
// with the largest answer kept and the largest argument a call may carry. The memory is filled
// as a file of earlier releases that it moves into its store when it opens; the time of that
// first opening is printed too. Prints the median thread CPU and wall time per call on each
// side and their ratios (goal: under 2). Argument: rounds.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ServedPartnerCalls.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"

namespace {

using pos::ServedPartnerCalls;

struct Seconds {
    double cpu = 0;
    double wall = 0;
};

Seconds now() {
    timespec cpu = {};
    timespec wall = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    ::clock_gettime(CLOCK_MONOTONIC, &wall);
    return {double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9, double(wall.tv_sec) + double(wall.tv_nsec) / 1e9};
}

Seconds since(const Seconds& start) {
    const Seconds end = now();
    return {end.cpu - start.cpu, end.wall - start.wall};
}

// The answer's other values and their names take the rest of what a kept answer may hold.
const size_t kLargestDescription = ServedPartnerCalls::kLargestAnswer - 256;

pos::CallInParameter callNumbered(size_t n) {
    pos::CallInParameter call;
    call.appid = "0000000001";
    call.tradetype = "901";
    call.amount = "1234";
    call.currenttime = platform::Date::now().format(pos::PartnerCallIn::kTimeFormat);
    call.orderid = std::to_string(n);
    call.callback = "partnerapp://answer?";
    call.arg = std::string(ServedPartnerCalls::kLargestCall - 64, 'a');
    return call;
}

pos::CallOutParameter largestAnswer() {
    pos::CallOutParameter answer;
    answer.appid = "0000000001";
    answer.tradetype = "901";
    answer.result = "0";
    answer.resultdesc = std::string(kLargestDescription, 'u');
    return answer;
}

// `count` answered calls as earlier releases kept them, in `folder`.
void fill(const std::filesystem::path& folder, size_t count) {
    const int64_t at =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::wallNow().time_since_epoch()).count();
    const int64_t until = at + std::chrono::duration_cast<std::chrono::seconds>(pos::PartnerCallIn::kTakenFor).count();
    platform::Json calls = platform::Json::array();
    for (size_t n = 0; n < count; ++n) {
        calls.push_back({{"call", "bench-" + std::to_string(n)},
                         {"at", at},
                         {"until", until},
                         {"answer", {{"appid", "0000000001"}, {"tradetype", "901"}, {"result", "0"},
                                     {"resultdesc", std::string(kLargestDescription, 'u')}}}});
    }
    std::filesystem::create_directories(folder);
    if (!platform::Paths::writePrivateFile(folder / ServedPartnerCalls::kEarlierFileName, platform::dumpJson(calls)))
        std::abort();
}

struct Side {
    Seconds opening;
    Seconds perCall;
};

// The median of one new call looked up, taken and answered, with `kept` calls kept.
Side measure(const std::filesystem::path& folder, size_t kept, int rounds) {
    fill(folder, kept - size_t(rounds));
    ServedPartnerCalls served(folder);
    Side side;
    const Seconds start = now();
    if (served.find(callNumbered(0)).unreadable) std::abort();
    side.opening = since(start);
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int round = 0; round < rounds; ++round) {
        const auto call = callNumbered(1000000 + size_t(round));
        const Seconds begin = now();
        const auto found = served.find(call);
        if (found.served || found.unreadable || served.take(call) != ServedPartnerCalls::Taking::taken ||
            !served.answered(call, largestAnswer()))
            std::abort();
        const Seconds spent = since(begin);
        cpu.push_back(spent.cpu);
        wall.push_back(spent.wall);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    side.perCall = {cpu[cpu.size() / 2], wall[wall.size() / 2]};
    return side;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const auto folder = std::filesystem::temp_directory_path() / ("served-calls-bench-" + std::to_string(getpid()));
    const Side few = measure(folder / "few", 10 + size_t(rounds), rounds);
    const Side many = measure(folder / "many", ServedPartnerCalls::kKept, rounds);
    std::printf("store of %zu calls: %ju bytes; first opening (moving the earlier file in): %.1f ms cpu, %.1f ms wall\n",
                ServedPartnerCalls::kKept,
                std::uintmax_t(std::filesystem::file_size(folder / "many" / ServedPartnerCalls::kFileName)),
                many.opening.cpu * 1e3, many.opening.wall * 1e3);
    std::printf("per call with 10 kept: %.3f ms cpu, %.3f ms wall; with %zu kept: %.3f ms cpu, %.3f ms wall\n",
                few.perCall.cpu * 1e3, few.perCall.wall * 1e3, ServedPartnerCalls::kKept, many.perCall.cpu * 1e3,
                many.perCall.wall * 1e3);
    std::printf("ratio per call, 10,000 kept against 10: cpu %.2f, wall %.2f\n", many.perCall.cpu / few.perCall.cpu,
                many.perCall.wall / few.perCall.wall);
    std::filesystem::remove_all(folder);
    return 0;
}
