// An answer counts for its request only when it names what the request asked: the rule every
// answer a trade reads goes through.
#include <gtest/gtest.h>

#include <optional>

#include "trade/engine/AnswerMatch.h"

namespace {

using pos::AnswerMatch;

const platform::Json kAskingQuery = {{"trace", 12}, {"psam_no", "R8-0001"}, {"date", "20261216"}, {"old_trace", 7}};

// The record an answer carries as {date, trace}, read from "record"; a "record" that is no
// pair names nothing.
std::optional<AnswerMatch::RecordNames> listedRecordOf(const platform::Json& answer) {
    if (!answer.contains("record")) return std::nullopt;
    const auto& record = answer["record"];
    if (!record.is_array() || record.size() != 2) return AnswerMatch::RecordNames{};
    return AnswerMatch::RecordNames{record[0].get<std::string>(), record[1].get<int64_t>()};
}

struct AnswerMatchCase {
    const char* name;
    platform::Json answer;
    bool counts;
};

TEST(AnswerMatchTest, AQueryCountsOnlyAnAnswerNamingItsTraceReaderAndRecord) {
    const AnswerMatchCase cases[] = {
        {"its own", {{"trace", 12}, {"psam_no", "R8-0001"}, {"record", {"20261216", 7}}}, true},
        {"its own without a record", {{"trace", 12}, {"psam_no", "R8-0001"}}, true},
        {"another trace", {{"trace", 13}, {"psam_no", "R8-0001"}}, false},
        {"no trace", {{"psam_no", "R8-0001"}}, false},
        {"a trace that is no number", {{"trace", "twelve"}, {"psam_no", "R8-0001"}}, false},
        {"another reader", {{"trace", 12}, {"psam_no", "R8-0002"}}, false},
        {"no reader", {{"trace", 12}}, false},
        {"a record of another date", {{"trace", 12}, {"psam_no", "R8-0001"}, {"record", {"20261215", 7}}}, false},
        {"a record of another trace", {{"trace", 12}, {"psam_no", "R8-0001"}, {"record", {"20261216", 8}}}, false},
        {"a record that cannot be read", {{"trace", 12}, {"psam_no", "R8-0001"}, {"record", "?"}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerMatch::matches(kAskingQuery, c.answer, AnswerMatch::naming(listedRecordOf)), c.counts) << c.name;
    }
}

// A request that names no reader or earlier trade cannot be named back: nothing counts for it.
TEST(AnswerMatchTest, ARequestNamingNothingIsAnsweredByNothing) {
    const platform::Json answer = {{"trace", 12}, {"psam_no", ""}, {"record", {"", 7}}};
    EXPECT_FALSE(AnswerMatch::matches({{"trace", 12}, {"psam_no", ""}}, answer, AnswerMatch::naming()));
    EXPECT_FALSE(AnswerMatch::matches({{"trace", 12}, {"psam_no", "R8-0001"}, {"old_trace", 7}},
                                      {{"trace", 12}, {"psam_no", "R8-0001"}, {"record", {"", 7}}},
                                      AnswerMatch::naming(listedRecordOf)));
}

// The sign-in's answer hands out traces in "trace": it counts when it names the reader, and
// only then.
TEST(AnswerMatchTest, AnAnswerNamingTheTerminalOnlyStillNamesIt) {
    const platform::Json signIn = {{"trace", 0}, {"psam_no", "R8-0001"}};
    EXPECT_TRUE(AnswerMatch::matches(signIn, {{"trace", 4001}, {"psam_no", "R8-0001"}}, AnswerMatch::namingTerminal()));
    EXPECT_FALSE(AnswerMatch::matches(signIn, {{"trace", 4001}, {"psam_no", "R8-0002"}}, AnswerMatch::namingTerminal()));
    EXPECT_FALSE(AnswerMatch::matches(signIn, {{"trace", 4001}}, AnswerMatch::namingTerminal()));
}

}  // namespace
