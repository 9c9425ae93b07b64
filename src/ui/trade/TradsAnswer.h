#pragma once
// The member system's trade list answers as the records screen reads them: today's count and
// totals for its header box, and each page of rows taken into the list shown so far.
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "ui/trade/TraceRecord.h"

namespace pos {

class TradsAnswer {
public:
    static constexpr int kPageSize = 10;

    // The header box's texts: the day's count and one line per kind of trade.
    struct Header {
        int count = 0;
        std::string sale, voided, refund;  // "消费 : 4 笔,共 12.50 元"
    };
    // The rows listed so far and where the paging stands.
    struct Listing {
        std::vector<TraceRecord> records;
        int page = 1;
        bool hasNextPage = false;
    };

    // The texts of a header answer (an object); missing or unreadable counts and totals show
    // as 0 and 0.00.
    static Header header(const platform::Json& answer);
    // Takes a page answer (an object) into the listing: the first page (`more` false) starts
    // it anew, a next page (number `requested`) adds its rows but those that repeat the
    // list's last rows (a page moved down by a newly booked trade).
    static void takePage(Listing& listing, int requested, bool more, const platform::Json& answer);
    // A count as the member system sends it, text or number; 0 when it is neither, or when
    // the number is negative or past an int.
    static int countOf(const platform::Json& model, const char* key);

private:
    static std::string yuanOf(const platform::Json& model, const char* key);
    static std::string totalLine(const char* name, const platform::Json& model, const char* countKey,
                                 const char* amountKey);
    static void appendRows(Listing& listing, const platform::Json& rows, bool more);
    static bool isSameTrade(const TraceRecord& listed, const TraceRecord& row);
    static size_t repeatedLeadingRows(const std::vector<TraceRecord>& listed, const std::vector<TraceRecord>& page);
};

}  // namespace pos
