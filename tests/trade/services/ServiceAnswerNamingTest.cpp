// A service's signed answer that names another request (another trace, another terminal, or
// none) is no answer to it: the service is settled as one whose answer was lost, by its own
// status query, and the operator is told what the host's journal holds, not what the planted
// answer says.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/trade/engine/support/PlantedAnswers.h"
#include "tests/trade/services/support/ServiceSuite.h"

using trade_test::ForeignNaming;
using trade_test::kForeignNamings;
using trade_test::Report;

class ServiceAnswerNamingTest : public service_test::ServiceSuite {};

TEST_F(ServiceAnswerNamingTest, AServiceAnsweredForAnotherRequestIsSettledByItsQuery) {
    // Each service and the query that settles it.
    const std::pair<int, int> services[] = {{914, 915}, {923, 915}, {911, 912}, {916, 917}, {918, 919}};
    for (const auto& [type, queryType] : services) {
        for (const ForeignNaming& naming : kForeignNamings) {
            SCOPED_TRACE(std::to_string(type) + ", " + naming.name);
            const int64_t before = host->journal().netDebit(kPayer);
            // The planted answer tells the booked service as refused.
            trade_test::plantAnswers(*host, type, [&naming](platform::Json& answer) {
                answer["return_code"] = "05";
                answer["return_describe"] = "交易失败";
                naming.rename(answer);
            });
            const Report report = run(readyService(type));

            EXPECT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked it";
            EXPECT_TRUE(report.success) << report.result.returnCode.value_or("") << " "
                                        << report.result.resultDescription.value_or("");
            EXPECT_EQ(report.result.returnCode, "00");
            EXPECT_FALSE(report.result.needVoid);
            const auto queries = requestsOfType(queryType);
            EXPECT_FALSE(queries.empty()) << "its query settled it";
            if (!queries.empty()) { EXPECT_EQ(queries.back().value("old_trace", 0), report.result.traceNumber); }
            const auto kept = pos::UnsettledServices::entries();
            EXPECT_TRUE(kept && kept->empty()) << "settled, nothing kept";
        }
    }
}
