// test-labels: threads
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/Thread.h"

namespace platform {
namespace {

// Redirects stderr into a file while alive and hands back what was written.
class StderrCapture {
public:
    StderrCapture() {
        // Whatever stdio still holds for stderr goes out to the real one before the descriptor is
        // switched, so it cannot turn up in the captured text.
        std::fflush(stderr);
        file_ = std::tmpfile();
        // A second descriptor keeps the real stderr open, because dup2 closes what STDERR_FILENO
        // referred to; finish() copies it back from here.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { finish(); }
    // Puts the real stderr back first and then reads the file. saved_ turns to -1 on the first
    // call, so a later one, such as the destructor's after a test has called finish(), just
    // returns the text kept in text_.
    std::string finish() {
        if (saved_ < 0) return text_;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        // Descriptor 2 was a duplicate of the file's own and shared its offset, which now stands
        // after the last byte written; without the rewind nothing would be read.
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text_.append(buffer, n);
        std::fclose(file_);
        return text_;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

// "HH:MM:SS.mmm [thread] tag: " -> the thread name, or nullopt when the prefix is malformed.
std::optional<std::string> threadOf(const std::string& line, const std::string& tag) {
    // A pattern for the fixed 14 characters in front of the thread name: 'd' stands for one digit,
    // and the rest must match literally.
    const std::string digits = "dd:dd:dd.ddd [";
    if (line.size() < digits.size()) return std::nullopt;
    for (size_t i = 0; i < digits.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char holding a UTF-8 byte can
        // have, hence the cast.
        const bool ok = digits[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == digits[i];
        if (!ok) return std::nullopt;
    }
    // For "12:34:56.789 [main] app: hi" the name starts at 14 and the bracket is found at 18,
    // which leaves the four characters "main".
    const size_t close = line.find("] ", digits.size());
    if (close == std::string::npos || line.compare(close + 2, tag.size() + 2, tag + ": ") != 0) return std::nullopt;
    return line.substr(digits.size(), close - digits.size());
}

// Gives an empty string for an empty message and for a missing prefix alike, so the tests check
// the prefix with threadOf() as well. The 4 added to the tag's length covers "] " and ": ".
std::string messageOf(const std::string& line, const std::string& tag) {
    const size_t at = line.find("] " + tag + ": ");
    return at == std::string::npos ? std::string() : line.substr(at + tag.size() + 4);
}

// getline drops the newline and adds no empty entry after a final one, so the size is the number
// of lines written; a blank line in between would count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(LogTest, WritesOneFormattedLinePerCall) {
    Thread::setCurrentName("fdata-main");
    Logger logger("Reader");
    StderrCapture capture;
    logger.log("amount=%d text=%s", 100, "消费");
    // The text brings its own newline; a second one added by the logger would show as a fourth,
    // empty line and fail the count.
    logger.write("already ends\n");
    logger.log("%s", "");
    const auto out = lines(capture.finish());
    ASSERT_EQ(out.size(), 3u);
    for (const auto& line : out) EXPECT_EQ(threadOf(line, "Reader"), "fdata-main") << line;
    EXPECT_EQ(messageOf(out[0], "Reader"), "amount=100 text=消费");
    EXPECT_EQ(messageOf(out[1], "Reader"), "already ends");
    EXPECT_EQ(messageOf(out[2], "Reader"), "");
}

// Text from outside never starts a line of its own nor moves the terminal: control characters
// are written escaped, in a format argument as in the format itself.
TEST(LogTest, ControlCharactersAreWrittenEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // One newline at the very end is dropped while inner ones are escaped. The tab stays, and so
    // do U+00A0, U+2027 and U+202A, the neighbours of the escaped ranges. The NUL case passes its
    // length because a plain literal would end at the NUL.
    const Case cases[] = {
        {"url=pos://a\r\n00:00:00.000 [main] app: forged", "url=pos://a\\r\\n00:00:00.000 [main] app: forged"},
        {"a\nb\n", "a\\nb"},
        {"bell\a esc\x1b[31m del\x7f", "bell\\x07 esc\\x1b[31m del\\x7f"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"tab\tstays 中文", "tab\tstays 中文"},
        {"next\u0085line csi\u009b sep\u2028para\u2029end", "next\\u0085line csi\\u009b sep\\u2028para\\u2029end"},
        {"kept \u00a0\u2027\u202a 二\u0080", "kept \u00a0\u2027\u202a 二\\u0080"},
    };
    Logger logger("Esc");
    StderrCapture capture;
    for (const auto& c : cases) logger.log("%s", c.text.c_str());
    for (const auto& c : cases) logger.write(c.text);
    const auto out = lines(capture.finish());
    const size_t count = std::size(cases);
    // Every call must give exactly one line: a control character that got through as a line break
    // would raise the count.
    ASSERT_EQ(out.size(), 2 * count);
    for (size_t i = 0; i < 2 * count; ++i) {
        const auto& c = cases[i % count];
        EXPECT_EQ(threadOf(out[i], "Esc").has_value(), true) << out[i];
        // printf stops a text at its NUL; write() takes the whole string.
        const std::string shown = i < count && c.text.find('\0') != std::string::npos ? "nul" : c.shown;
        EXPECT_EQ(messageOf(out[i], "Esc"), shown) << i;
    }
}

TEST(LogTest, LongMessagesAreNotCut) {
    Logger logger("Long");
    const std::string big(10000, 'x');
    StderrCapture capture;
    logger.log("%s|%s", big.c_str(), big.c_str());
    const auto out = lines(capture.finish());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find(big + "|" + big), std::string::npos);
}

// An excerpt keeps a short text whole and cuts a long one at a character's start, saying how
// long the text was.
TEST(LogTest, ExcerptCutsLongTextsAtACharacter) {
    // The character 中 takes 3 bytes, so "ab中d" has 6: a limit of 3 falls inside it and the cut
    // moves back to 2, while a limit of 5 falls right behind it and keeps it.
    const struct {
        const char* name;
        std::string text;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"short", "abc", 3, "abc"},
        {"empty", "", 0, ""},
        {"one past", "abcd", 3, "abc ... (4 bytes)"},
        {"inside a character", "ab中d", 3, "ab ... (6 bytes)"},
        {"after a character", "ab中d", 5, "ab中 ... (6 bytes)"},
        {"a megabyte", std::string(1 << 20, 'u'), Logger::kExcerptBytes,
         std::string(Logger::kExcerptBytes, 'u') + " ... (1048576 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Logger::excerpt(c.text, c.limit), c.shown) << c.name;
    // Without a limit the excerpt uses kExcerptBytes; the 17 more are the length of " ... (5000
    // bytes)".
    EXPECT_EQ(Logger::excerpt(std::string(5000, 'v')).size(), Logger::kExcerptBytes + 17);
}

TEST(LogTest, DisabledLoggerWritesNothing) {
    Logger logger("Quiet", false);
    StderrCapture capture;
    logger.log("hidden %d", 1);
    // The switch takes effect from the next call on, and the last write() shows that it holds for
    // both ways of logging.
    logger.setEnabled(true);
    logger.log("shown");
    logger.setEnabled(false);
    logger.write("hidden again");
    const auto out = lines(capture.finish());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("Quiet: shown"), std::string::npos);
}

TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
    Logger logger("Threads");
    constexpr int kThreads = 4, kLines = 50;
    const std::string payload(300, 'p');
    StderrCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value because the loop goes on changing it; the rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            Thread::setCurrentName("writer-" + std::to_string(t));
            for (int i = 0; i < kLines; ++i) logger.log("%d:%s:end", i, payload.c_str());
        });
    }
    // All writers must be done before finish() restores stderr, or their last lines would miss the
    // file.
    for (auto& thread : threads) thread.join();
    const auto out = lines(capture.finish());
    ASSERT_EQ(out.size(), static_cast<size_t>(kThreads * kLines));
    // The next line number expected from each writer; the order between different writers is left
    // open.
    std::vector<int> perThread(kThreads, 0);
    for (const auto& line : out) {
        const auto thread = threadOf(line, "Threads");
        // rfind from position 0 is a prefix test. It must hold before the name's last character is
        // used as an index below, which works for single-digit thread numbers.
        ASSERT_TRUE(thread && thread->rfind("writer-", 0) == 0) << line;
        const std::string message = messageOf(line, "Threads");
        const size_t colon = message.find(':');
        ASSERT_EQ(message.substr(colon), ":" + payload + ":end") << line;
        // Each thread's lines keep their order.
        EXPECT_EQ(std::stoi(message.substr(0, colon)), perThread[static_cast<size_t>(thread->back() - '0')]++);
    }
}

}  // namespace
}  // namespace platform
