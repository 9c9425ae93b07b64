// test-labels: threads
// Compressions and decompressions on two threads at once each give their own correct
// result: the JBIG layer keeps every buffer and count in the call.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/Thread.h"
#include "support/JbigFixtures.h"

using namespace pos::test;
using platform::Bytes;

namespace {

constexpr int kRounds = 40;

// Each Work is handed to one thread. Its input and expected outputs are filled in before the
// threads start and only read after that; the count of wrong rounds is all that changes.
struct Work {
    Bytes input;
    Bytes expectedBie;
    Bytes expectedBmp;
    std::atomic<int> wrong{0};
};

void prepare(Work& work, uint32_t width, uint32_t height, const Bytes& plane) {
    work.input = bmpFile(width, height, plane);
    // The expected bytes come from the same codec run on the test's own thread, so a mismatch
    // later means the concurrent run differed, not that the format is wrong.
    work.expectedBie = compress(work.input).out;
    work.expectedBmp = decompress(work.expectedBie).out;
}

void run(Work& work) {
    for (int i = 0; i < kRounds; ++i) {
        auto bie = compress(work.input);
        auto bmp = decompress(bie.out);
        if (bie.code != 0 || bie.out != work.expectedBie || bmp.code != 0 || bmp.out != work.expectedBmp)
            ++work.wrong;
    }
}

}  // namespace

TEST(JbigConcurrency, TwoThreadsCompressAndDecompressTheirOwnImages) {
    Work signature, other;
    prepare(signature, 256, 80, patternPlane(256, 80));
    // 512 pixels take 64 bytes a row, so 200 rows make 12800 bytes. Size and content both differ
    // from the first image, so a buffer or length shared between calls would show.
    Bytes blank(64 * 200, 0);
    for (size_t i = 0; i < blank.size(); i += 9) blank[i] = 0x81;
    prepare(other, 512, 200, blank);
    ASSERT_FALSE(signature.expectedBmp.empty());
    ASSERT_FALSE(other.expectedBmp.empty());
    ASSERT_NE(signature.expectedBie, other.expectedBie);
    {
        platform::Thread first("jbig-1", [&] { run(signature); });
        platform::Thread second("jbig-2", [&] { run(other); });
    }
    EXPECT_EQ(signature.wrong.load(), 0);
    EXPECT_EQ(other.wrong.load(), 0);
}
