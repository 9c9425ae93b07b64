// Localized strings from the resources' strings tables: the application's table gives the
// Chinese button titles; a missing key gives the value, else the key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/foundation/Bundle.h"

namespace platform {
namespace {

TEST(LocalizedStringTest, MainTableGivesTheButtonTitles) {
    auto& bundle = Bundle::main();
    EXPECT_EQ(bundle.localizedString("Ok"), "好");
    EXPECT_EQ(bundle.localizedString("Cancel", ""), "取消");
    EXPECT_EQ(bundle.localizedString("Dismiss", "", "Localizable"), "关闭");
}

TEST(LocalizedStringTest, MissingKeysAndTablesFallBack) {
    // A folder of this process's own: another copy of the suite may be writing its files at once.
    auto dir = std::filesystem::temp_directory_path() / ("pos_localized_string_test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Broken.json") << "{ \"Ok\": ";
    std::ofstream(dir / "Mixed.json") << R"({"Ok": "确定", "Count": 3})";
    auto& bundle = Bundle::main();
    bundle.addResourceDirectory(dir);
    struct Case {
        const char* key;
        const char* value;
        const char* table;
        const char* expected;
    };
    const Case cases[] = {
        {"NoSuchKey", "", "", "NoSuchKey"},
        {"NoSuchKey", "默认", "", "默认"},
        {"Ok", "", "NoSuchTable", "Ok"},
        {"Ok", "", "Broken", "Ok"},
        {"Ok", "", "Mixed", "确定"},
        {"Count", "", "Mixed", "Count"},  // not a text
    };
    for (const auto& c : cases) EXPECT_EQ(bundle.localizedString(c.key, c.value, c.table), c.expected) << c.key << "/" << c.table;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
