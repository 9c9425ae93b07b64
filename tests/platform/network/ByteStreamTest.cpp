#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/network/ByteOutputStream.h"

using platform::ByteOutputStream;

namespace {

// A file of this process alone: several runs of the test at once must not write each other's file.
std::filesystem::path scratchFile(const std::string& name) {
    const char* dir = std::getenv("POS_TEST_OUTPUT_DIR");
    auto folder = std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / "streams";
    std::filesystem::create_directories(folder);
    return folder / (std::to_string(::getpid()) + "-" + name);
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void write(ByteOutputStream& stream, const std::string& text) {
    ASSERT_EQ(stream.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), static_cast<long>(text.size()));
}

}  // namespace

TEST(ByteOutputStreamTest, DiscardingStartsTheWrittenBytesOver) {
    auto memory = ByteOutputStream::toMemory();
    memory->open();
    write(*memory, "old part");
    ASSERT_TRUE(memory->discardWritten());
    write(*memory, "new");
    EXPECT_EQ(memory->dataWrittenToMemory()->size(), 3u);

    // A file appended to keeps what was there before it opened until the discard.
    const auto path = scratchFile("discard.bin");
    std::ofstream(path, std::ios::binary) << "earlier";
    auto file = ByteOutputStream::toFile(path, true);
    file->open();
    EXPECT_EQ(file->fileCurrentOffset(), 7u);
    write(*file, " and more");
    ASSERT_TRUE(file->discardWritten());
    EXPECT_EQ(file->fileCurrentOffset(), 0u);
    write(*file, "whole body");
    file->close();
    EXPECT_EQ(contents(path), "whole body");
    EXPECT_EQ(file->fileCurrentOffset(), 10u);

    // A closed stream has nothing to discard.
    EXPECT_FALSE(file->discardWritten());
}
