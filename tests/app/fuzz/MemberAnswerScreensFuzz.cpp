// fuzz-max-len: 4194304
// The member system's answers as the screens read them: arbitrary bytes arrive as the body of
// the JSON task's answer (through its response serializer, as the task reads it; the longest
// input is the task's largest answer), then the trade records list reads each row as a
// record with its actions, amount, trace number and row, and the business summary fills its
// form. A record's amount in yuan is its amount in cents, and every total shows in yuan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/BizView.h"
#include "core/Algorithm.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "tests/support/FuzzMemberAnswer.h"
#include "platform/ui/Label.h"
#include "ui/trade/RecordActionRules.h"
#include "ui/trade/TraceRecord.h"
#include "ui/trade/TradsRecordCell.h"

using fuzzsupport::memberAnswer;

namespace {

std::string yuanOf(int64_t cents) { return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100); }

void readRows(const platform::Json& answer) {
    auto rows = answer.find("rows");
    if (rows == answer.end() || !rows->is_array()) return;
    static const pos::RecordActionRules rules(pos::Algorithm::todayCalendar(), true);
    static const auto cell = pos::TradsRecordCell::create();
    size_t bound = 0;
    for (const auto& row : *rows) {
        pos::TraceRecord record = pos::TraceRecord::fromRow(row);
        const auto cents = record.amountCents();
        if (cents && *cents < 0) std::abort();
        if (record.amountYuan() != yuanOf(cents.value_or(0))) std::abort();
        if (record.traceNumber() < 0) std::abort();
        pos::RecordActionRules::constructTraceType(record);
        pos::RecordActionRules::isShowInPan(record);
        if (pos::TradsRecordCell::heightFor(record, rules) <= 0) std::abort();
        // Laying out a row is slow; the first rows of a page show what any row does.
        if (bound++ < 4) cell->bind(record, rules);
    }
}

void showSummary(const platform::Json& answer) {
    static const auto screen = [] {
        auto made = std::make_shared<pos::BizView>();
        made->view();
        return made;
    }();
    screen->showSummary("1", answer);
    // Only an answer that holds a summary fills the form; the first input may hold none.
    const auto summary = answer.find("obj");
    if (summary == answer.end() || !summary->is_object()) return;
    for (const auto& field : pos::BizView::fields()) {
        const auto label = screen->label(field.key);
        if (!label) std::abort();
        if (field.shown == pos::BizView::Shown::Total && label->text().rfind("￥", 0) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto answer = memberAnswer(data, size);
    if (!answer || !answer->is_object()) return 0;
    readRows(*answer);
    showSummary(*answer);
    return 0;
}
