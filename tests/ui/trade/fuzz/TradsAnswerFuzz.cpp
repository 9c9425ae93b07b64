// fuzz-max-len: 4194304
// The member system's trade list answers as the records screen reads them: arbitrary bytes
// arrive as the body of the JSON task's answer (through its response serializer; the longest
// input is the task's largest answer), then the header reads the day's count and totals, and
// the list takes the answer as its first page and again as a next page. Counts are never
// negative, every total shows in yuan with two decimals, a first page lists every row, and a
// next page of the rows already listed adds none when each carries a trace or reference number
// to be known by, and some otherwise (a row without either is never taken for another).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/FuzzMemberAnswer.h"
#include "ui/trade/TradsAnswer.h"

using fuzzsupport::memberAnswer;
using pos::TradsAnswer;

namespace {

bool isYuan(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == 0 || dot == std::string::npos || text.size() != dot + 3) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// "<name> : <count> 笔,共 <yuan> 元"
void checkLine(const std::string& line, const std::string& name) {
    const std::string head = name + " : ", middle = " 笔,共 ", tail = " 元";
    if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size()) std::abort();
    if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) std::abort();
    const auto split = line.find(middle, head.size());
    if (split == std::string::npos) std::abort();
    const std::string count = line.substr(head.size(), split - head.size());
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) std::abort();
    const size_t yuanStart = split + middle.size();
    if (!isYuan(line.substr(yuanStart, line.size() - tail.size() - yuanStart))) std::abort();
}

void readHeader(const platform::Json& answer) {
    const TradsAnswer::Header header = TradsAnswer::header(answer);
    if (header.count < 0) std::abort();
    checkLine(header.sale, "消费");
    checkLine(header.voided, "消费撤销");
    checkLine(header.refund, "退货");
}

void readPages(const platform::Json& answer) {
    TradsAnswer::Listing listing;
    TradsAnswer::takePage(listing, 1, false, answer);
    auto rows = answer.find("rows");
    const size_t rowCount = rows != answer.end() && rows->is_array() ? rows->size() : 0;
    if (listing.records.size() != rowCount || listing.page != 1) std::abort();
    if (listing.hasNextPage != (TradsAnswer::countOf(answer, "count") > TradsAnswer::kPageSize)) std::abort();
    size_t unnamed = 0;
    for (const auto& record : listing.records) unnamed += record.transNo.empty() && record.sysTraceNum.empty();
    TradsAnswer::takePage(listing, 2, true, answer);
    const size_t added = listing.records.size() - rowCount;
    if (listing.records.size() < rowCount || added > rowCount || (added == 0) != (unnamed == 0)) std::abort();
    if (listing.hasNextPage != (rowCount > 0) || listing.page != (rowCount > 0 ? 2 : 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto answer = memberAnswer(data, size);
    if (!answer || !answer->is_object()) return 0;
    readHeader(*answer);
    readPages(*answer);
    return 0;
}
