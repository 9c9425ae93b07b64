#include "ui/trade/TradsAnswer.h"

#include <limits>
#include <set>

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

// A trade booked while the list is paged through moves the older rows one place down, so a
// next page can begin with rows already shown: those are not listed twice.
void TradsAnswer::appendRows(Listing& listing, const platform::Json& rows, bool more) {
    auto key = [](const TraceRecord& record) {
        return record.transDate + '|' + record.transTime + '|' + record.transNo + '|' + record.sysTraceNum + '|' +
               record.transType;
    };
    std::set<std::string> shown;
    if (more)
        for (const auto& record : listing.records) shown.insert(key(record));
    for (const auto& row : rows) {
        TraceRecord record = TraceRecord::fromRow(row);
        if (more && !shown.insert(key(record)).second) continue;
        listing.records.push_back(std::move(record));
    }
}

}  // namespace pos
