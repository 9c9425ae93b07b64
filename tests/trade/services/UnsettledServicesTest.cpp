// The notes of unsettled services are bounded for each reader: another reader's notes, however
// many (a phone that served several readers, or a planted store), never hide a reader's own
// notes nor stop it from keeping a new one.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/services/UnsettledServices.h"

namespace {

using pos::UnsettledServices;

platform::Json noteOf(const std::string& terminal, int trace) {
    return {{"terminal", terminal}, {"trace", trace}, {"date", "20261216"}, {"transType", 914}};
}

TEST(UnsettledServicesTest, EachReaderHasItsOwnBound) {
    const size_t others = UnsettledServices::kMostKept + 50;
    platform::Json planted = platform::Json::array();
    for (size_t i = 0; i < others; ++i) planted.push_back(noteOf("R8-OTHER", static_cast<int>(i + 1)));
    planted.push_back(noteOf("R8-MINE", 7));
    platform::UserDefaults::standard().setValue(UnsettledServices::kDefaultsKey, planted);

    const auto mine = UnsettledServices::read("R8-MINE");
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->entries.size(), 1u) << "hidden behind another reader's notes";
    EXPECT_EQ(mine->entries[0].trace, 7);
    EXPECT_EQ(mine->pastBound, 0u);
    const auto other = UnsettledServices::read("R8-OTHER").value();
    EXPECT_EQ(other.entries.size(), UnsettledServices::kMostKept);
    EXPECT_EQ(other.pastBound, 50u);

    EXPECT_TRUE(UnsettledServices::keep({"R8-MINE", 8, "20261216", 914, "000001"})) << "blocked by another reader";
    EXPECT_EQ(UnsettledServices::read("R8-MINE").value().entries.size(), 2u);
    EXPECT_FALSE(UnsettledServices::keep({"R8-OTHER", 9000, "20261216", 914, "000001"}));
}

}  // namespace
