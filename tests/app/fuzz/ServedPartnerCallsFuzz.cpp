// fuzz-replay-inputs: 100
// Reads arbitrary bytes as the file in which earlier releases kept the served partner calls:
// whatever it holds, it moves into the store or is kept aside as damaged, and a call made now
// is either taken (then found with an empty answer) or refused as unproven, never lost.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/ServedPartnerCalls.h"
#include "platform/foundation/Date.h"

namespace {

std::filesystem::path scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "served-calls-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto folder = scratchFolder();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        std::filesystem::remove_all(it->path(), error);
    const auto file = folder / pos::ServedPartnerCalls::kEarlierFileName;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    pos::ServedPartnerCalls calls(folder);
    pos::CallInParameter call;
    call.appid = "partner";
    call.tradetype = "901";
    call.orderid = "20261213-1";
    call.amount = "100";
    // A call's time, so that the memory can bound how long it keeps the call.
    call.currenttime = platform::Date::now().format(pos::PartnerCallIn::kTimeFormat);
    call.callback = "partner://answer";
    (void)calls.find(call);
    const auto taking = calls.take(call);
    // A damaged file proves no call new; a file of as many calls as are kept leaves no room.
    if (taking == pos::ServedPartnerCalls::Taking::unproven || taking == pos::ServedPartnerCalls::Taking::full) return 0;
    if (taking != pos::ServedPartnerCalls::Taking::taken) std::abort();
    const auto found = calls.find(call);
    if (!found.served || !found.served->answerURL.empty()) std::abort();
    return 0;
}
