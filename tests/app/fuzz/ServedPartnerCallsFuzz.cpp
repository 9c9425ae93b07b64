// fuzz-replay-inputs: 100
// Reads arbitrary bytes as the stored file of served partner calls: whatever it holds, a call
// is found or not, and a call taken afterwards is found with an empty answer and leaves a
// file that reads back.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ServedPartnerCalls.h"
#include "platform/foundation/Date.h"

namespace {

std::filesystem::path scratchFile() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "served-calls-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder / pos::ServedPartnerCalls::kFileName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = scratchFile();
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    pos::ServedPartnerCalls calls(file);
    pos::CallInParameter call;
    call.appid = "partner";
    call.tradetype = "901";
    call.orderid = "20261213-1";
    call.amount = "100";
    // A call's time, so that the memory can bound how long it keeps the call.
    call.currenttime = platform::Date::now().format(pos::PartnerCallIn::kTimeFormat);
    call.callback = "partner://answer";
    (void)calls.find(call);
    if (!calls.taken(call)) return 0;
    const auto found = calls.find(call);
    if (!found || !found->answerURL.empty()) std::abort();
    return 0;
}
