// The cost of one partner call's look-up and keeping in the file of served calls (find, taken,
// answered) when the file holds nearly as many calls as it keeps, each the largest a call may carry
// with the largest answer kept, against the same with a file of honest calls (about 300 bytes of
// answer each). Before calls were bounded, 40 calls with a 1 MB argument made a 120 MB file and
// 5 s per call; now such a call is refused before the file is read, and a kept call holds a
// digest of itself, never its argument. Prints the file sizes, the median thread CPU time per
// call of each side and their ratio. Argument: rounds.
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

double threadSeconds() {
    timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

pos::CallInParameter callNumbered(size_t n, size_t argBytes) {
    pos::CallInParameter call;
    call.appid = "0000000001";
    call.tradetype = "901";
    call.amount = "1234";
    call.currenttime = platform::Date::now().format(pos::PartnerCallIn::kTimeFormat);
    call.orderid = std::to_string(n);
    call.callback = "partnerapp://answer?";
    call.arg = std::string(argBytes, 'a');
    return call;
}

// An answer whose values take about `bytes`.
pos::CallOutParameter answerOf(size_t bytes) {
    pos::CallOutParameter answer;
    answer.appid = "0000000001";
    answer.tradetype = "901";
    answer.result = "0";
    answer.resultdesc = std::string(bytes, 'u');
    return answer;
}

// Writes a file of answered calls as the memory keeps them, leaving room for `room` more of
// the calls it keeps (their arguments are never kept, so only the answer's size counts).
void fill(const std::filesystem::path& file, size_t answerBytes, size_t room) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::wallNow().time_since_epoch()).count();
    const int64_t until = now + std::chrono::duration_cast<std::chrono::seconds>(pos::PartnerCallIn::kTakenFor).count();
    platform::Json calls = platform::Json::array();
    for (size_t n = 0; n + room < ServedPartnerCalls::kKept; ++n) {
        calls.push_back({{"call", "bench-" + std::to_string(n)},
                         {"at", now},
                         {"until", until},
                         {"answer", {{"appid", "0000000001"}, {"tradetype", "901"}, {"result", "0"},
                                     {"resultdesc", std::string(answerBytes, 'u')}}}});
    }
    if (!platform::Paths::writePrivateFile(file, platform::dumpJson(calls))) std::abort();
}

// Median seconds of one new call looked up, taken and answered.
double perCall(ServedPartnerCalls& served, size_t argBytes, size_t answerBytes, int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto call = callNumbered(1000000 + size_t(round), argBytes);
        const double start = threadSeconds();
        if (served.find(call) || !served.taken(call) || !served.answered(call, answerOf(answerBytes)))
            std::abort();
        times.push_back(threadSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const auto folder = std::filesystem::temp_directory_path() / ("served-calls-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    ServedPartnerCalls honest(folder / "honest.json");
    fill(folder / "honest.json", 300, size_t(rounds));
    const size_t largestArg = ServedPartnerCalls::kLargestCall - 64;
    // The answer's other values and their names take the rest of what a kept answer may hold.
    const size_t largestAnswer = ServedPartnerCalls::kLargestAnswer - 256;
    ServedPartnerCalls largest(folder / "largest.json");
    fill(folder / "largest.json", largestAnswer, size_t(rounds));
    // A call with a 1 MB argument is not kept at all.
    if (largest.taken(callNumbered(1, 1024 * 1024))) std::abort();

    const double honestCall = perCall(honest, 16, 300, rounds);
    const double largestCall = perCall(largest, largestArg, largestAnswer, rounds);
    std::printf("file of honest calls: %ju bytes; of the largest calls: %ju bytes (%zu calls kept)\n",
                std::uintmax_t(std::filesystem::file_size(folder / "honest.json")),
                std::uintmax_t(std::filesystem::file_size(folder / "largest.json")), ServedPartnerCalls::kKept);
    std::printf("per call: honest file %.3f ms, file of the largest calls %.3f ms, ratio %.2f\n", honestCall * 1e3,
                largestCall * 1e3, largestCall / honestCall);
    std::filesystem::remove_all(folder);
    return 0;
}
