#include "ui/trade/TradsAnswer.h"

#include <algorithm>
#include <limits>

namespace pos {

int TradsAnswer::countOf(const platform::Json& model, const char* key) {
    auto found = model.find(key);
    if (found == model.end()) return 0;
    if (found->is_number_integer()) {
        // An unsigned number past int64 reads as negative here, and is refused with the rest.
        const auto count = found->get<int64_t>();
        return count >= 0 && count <= std::numeric_limits<int>::max() ? static_cast<int>(count) : 0;
    }
    if (!found->is_string()) return 0;
    TraceRecord digits;
    digits.transNo = found->get<std::string>();
    return digits.traceNumber();
}

// A total in yuan, read once into whole cents and written back with two decimals.
std::string TradsAnswer::yuanOf(const platform::Json& model, const char* key) {
    auto found = model.find(key);
    TraceRecord total;
    if (found != model.end() && found->is_string()) total.amount = found->get<std::string>();
    else if (found != model.end() && found->is_number()) total.amount = platform::dumpJson(*found);
    return total.amountYuan();
}

std::string TradsAnswer::totalLine(const char* name, const platform::Json& model, const char* countKey,
                                   const char* amountKey) {
    return std::string(name) + " : " + std::to_string(countOf(model, countKey)) + " 笔,共 " + yuanOf(model, amountKey) +
           " 元";
}

TradsAnswer::Header TradsAnswer::header(const platform::Json& answer) {
    auto modelFound = answer.find("model");
    const platform::Json model =
        modelFound != answer.end() && modelFound->is_object() ? *modelFound : platform::Json::object();
    Header header;
    header.count = countOf(answer, "count");
    header.sale = totalLine("消费", model, "xfcount", "xfamount");
    header.voided = totalLine("消费撤销", model, "cxcount", "cxamount");
    header.refund = totalLine("退货", model, "thcount", "thamount");
    return header;
}

void TradsAnswer::takePage(Listing& listing, int requested, bool more, const platform::Json& answer) {
    const int count = countOf(answer, "count");
    auto found = answer.find("rows");
    const bool hasRows = found != answer.end() && found->is_array() && !found->empty();
    if (!more) {
        listing.records.clear();
        listing.page = 1;
        listing.hasNextPage = count > kPageSize;
    } else if (hasRows) {
        listing.page = requested;
        listing.hasNextPage = true;
    } else {
        listing.hasNextPage = false;
    }
    if (hasRows) appendRows(listing, *found, more);
}

// A trade booked while the list is paged through moves the older rows down a place, so a next
// page can begin with the rows that ended the list so far: those very rows (the longest run of
// the page's first rows that repeats the list's last rows, each named by its trade's keys) are
// not listed twice. No other row is dropped: a row that only resembles one listed earlier, rows
// of one page alike, and rows that carry no trace or reference number to be known by are each
// listed.
void TradsAnswer::appendRows(Listing& listing, const platform::Json& rows, bool more) {
    std::vector<TraceRecord> page;
    for (const auto& row : rows) page.push_back(TraceRecord::fromRow(row));
    const size_t repeated = more ? repeatedLeadingRows(listing.records, page) : 0;
    for (size_t i = repeated; i < page.size(); ++i) listing.records.push_back(std::move(page[i]));
}

bool TradsAnswer::isSameTrade(const TraceRecord& listed, const TraceRecord& row) {
    if (row.transNo.empty() && row.sysTraceNum.empty()) return false;
    return listed.transDate == row.transDate && listed.transTime == row.transTime && listed.transNo == row.transNo &&
           listed.sysTraceNum == row.sysTraceNum && listed.transType == row.transType;
}

size_t TradsAnswer::repeatedLeadingRows(const std::vector<TraceRecord>& listed, const std::vector<TraceRecord>& page) {
    for (size_t run = std::min(listed.size(), page.size()); run > 0; --run) {
        const size_t from = listed.size() - run;
        bool repeats = true;
        for (size_t i = 0; i < run && repeats; ++i) repeats = isSameTrade(listed[from + i], page[i]);
        if (repeats) return run;
    }
    return 0;
}

}  // namespace pos
