// fuzz-replay-inputs: 400
// Reads arbitrary bytes as the journal file the payment host program writes, as the member
// system reads it for an operator's trade list: the listed rows, the records, a page of the
// booked trades and their totals. Whatever the file holds (another schema, damaged pages, rows
// that are not JSON or nest too deep, not a database at all), the ledger opens or not, and a
// page never holds more rows than asked for.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/member/JournalLedger.h"

namespace {

std::filesystem::path journalFile() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "journal-ledger-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder / "journal.db";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = journalFile();
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    sim::JournalLedger ledger(path.string());
    if (!ledger.isOpen()) return 0;
    const std::string op = "13800000001";
    (void)ledger.rows(op);
    (void)ledger.records(op);
    constexpr uint64_t kLimit = 10;
    const auto page = ledger.tradePage(op, "2000-01-01 00:00:00", "2099-12-31 23:59:59", 0, kLimit);
    if (!page.failed() && page->rows.size() > kLimit) std::abort();
    (void)ledger.tradeTotals(op, "2000-01-01 00:00:00", "2099-12-31 23:59:59");
    return 0;
}
