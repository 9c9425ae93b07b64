// fuzz-replay-inputs: 100
// Reads arbitrary bytes as the stored transfer records' database file: reading it back and
// writing one more transfer into it neither crash nor read out of bounds, whatever the file
// holds (another schema, a damaged page, not a database at all). A file found wrong is kept
// aside by the write; those are removed so that runs do not pile them up.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/Json.h"
#include "trade/services/TransferRecordStore.h"
#include "tests/support/FuzzScratchHome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::useScratchHome("transfer-records-fuzz");
    const auto path = pos::TransferRecordStore::databasePath();
    std::filesystem::create_directories(path.parent_path());
    std::error_code error;
    std::vector<std::filesystem::path> aside;
    for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(std::string("data.db") + pos::TransferRecordStore::kAsideMark))
            aside.push_back(it->path());
    }
    for (const auto& file : aside) std::filesystem::remove(file, error);
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    (void)pos::TransferRecordStore::read();
    const platform::Json request = {{"trace", "000124"},       {"trans_type", "905"},   {"pan", "6222021234567890128"},
                                    {"holder_name", "张三"},    {"amount", "000000010000"}, {"pos_date", "1213"},
                                    {"pos_time", "204500"},     {"account2", "6222020000000000001"}};
    if (pos::TransferRecordStore::write(request)) (void)pos::TransferRecordStore::read();
    return 0;
}
