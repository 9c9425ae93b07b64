// test-labels: threads
#include "core/ICURegex/ICURegex.h"

#include <gtest/gtest.h>

#include <unicode/utypes.h>

#include <string>
#include <thread>
#include <vector>

#include "core/ICURegex/RegexCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using pos::ICURegex;
using pos::RXError;
using pos::RXRange;
using pos::RXWholeRange;

using Strings = std::vector<std::string>;

TEST(ICURegexTest, MatchingIsASearchDecidedByTheAnchors) {
    const std::string nineteen(19, '7');
    // Nineteen digits is the upper limit of the pattern. One more fails only because of the
    // anchors; without them, the search would find nineteen digits inside the twenty.
    EXPECT_TRUE(ICURegex::isMatchedByRegex(nineteen, R"(^\d{12,19}$)"));
    EXPECT_FALSE(ICURegex::isMatchedByRegex(nineteen + "7", R"(^\d{12,19}$)"));
    EXPECT_FALSE(ICURegex::isMatchedByRegex("", R"(^\d{12,19}$)"));
    EXPECT_TRUE(ICURegex::isMatchedByRegex("13800138000", R"(^(1)\d{10}$)"));
    EXPECT_FALSE(ICURegex::isMatchedByRegex("138001380001", R"(^(1)\d{10}$)"));
    EXPECT_TRUE(ICURegex::isMatchedByRegex("ab1", R"(\d)"));
    EXPECT_FALSE(ICURegex::isMatchedByRegex("abc", R"(\d)"));
    EXPECT_TRUE(ICURegex::isMatchedByRegex("ABC", "abc", pos::RXCaseless, RXWholeRange, nullptr));
    // ICU sees only the range: the anchors apply at its ends.
    EXPECT_TRUE(ICURegex::isMatchedByRegex("ab12cd", R"(^\d+$)", RXRange{2, 2}));
    // Location 1 with length 3 covers "b12", which does not start with a digit.
    EXPECT_FALSE(ICURegex::isMatchedByRegex("ab12cd", R"(^\d+$)", RXRange{1, 3}));
}

TEST(ICURegexTest, PositionsAreUtf16Units) {
    // Each of the two Chinese characters is three bytes in UTF-8 but one unit in UTF-16, so the
    // digits start at 5, not at 9.
    EXPECT_EQ(ICURegex::rangeOfRegex("中文abc123", R"(\d+)"), (RXRange{5, 3}));
    // The literal is split because a hex escape takes as many hex digits as follow it, and the 1
    // would become part of \x80.
    EXPECT_EQ(ICURegex::rangeOfRegex("\xF0\x9F\x98\x80" "1", R"(\d)"), (RXRange{2, 1}));  // after a surrogate pair
    EXPECT_EQ(ICURegex::stringByMatching("金额:12.50元", R"((\d+)\.(\d+))", 2), "50");
    EXPECT_EQ(ICURegex::rangeOfRegex("abc", "x"), pos::RXNotFoundRange);
    EXPECT_EQ(ICURegex::stringByMatching("abc", "x"), std::nullopt);
    // The pattern itself matches at b, yet the answer is about group 1, so a successful match can
    // still return the not-found range.
    EXPECT_EQ(ICURegex::rangeOfRegex("ab", "(x)?b", 1), pos::RXNotFoundRange);  // the group took no part
}

TEST(ICURegexTest, CompileErrorsAreErrorValues) {
    // Without an error variable, a pattern that does not compile looks the same as one that does
    // not match.
    EXPECT_FALSE(ICURegex::isMatchedByRegex("(", "("));
    RXError error;
    EXPECT_FALSE(ICURegex::isMatchedByRegex("abc", "ab(", 0, RXWholeRange, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "RXICURegexErrorDomain");
    // The code is ICU's own UErrorCode value, passed on unchanged.
    EXPECT_EQ(error->code, U_REGEX_MISMATCHED_PAREN);
    EXPECT_EQ(error->description, "There was an error compiling the regular expression.");
    EXPECT_EQ(error->userInfo["RXICURegexRegex"], "ab(");
    EXPECT_EQ(error->userInfo["RXICURegexErrorName"], "U_REGEX_MISMATCHED_PAREN");
    // The reason is put together from the other userInfo entries. <<HERE>> is inserted in the
    // pattern where ICU stopped, here after the unclosed parenthesis at its end.
    EXPECT_EQ(error->userInfo["NSLocalizedFailureReason"],
              "The error U_REGEX_MISMATCHED_PAREN occurred at line " + error->userInfo["RXICURegexLine"] +
                  ", column " + error->userInfo["RXICURegexOffset"] + ": ab(<<HERE>>");
    // -1 marks a pattern that does not compile; 0 would mean a valid pattern without groups.
    EXPECT_EQ(ICURegex::captureCountForRegex("("), -1);
    EXPECT_FALSE(ICURegex::isRegexValid("[a-"));
    EXPECT_TRUE(ICURegex::isRegexValid("[a-z]+"));
    // Nested groups count too: (a), (b(c)) and (c).
    EXPECT_EQ(ICURegex::captureCountForRegex("(a)(b(c))"), 3);
    // A successful operation clears an error left in the variable.
    EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "b", 0, RXWholeRange, &error));
    EXPECT_FALSE(error);
}

TEST(ICURegexTest, RangeAndCaptureMisuseAreErrorValues) {
    const std::string ten = "0123456789";
    RXError error;
    // RXFullLength is not clipped to the end of the subject: starting from 3 it is out of bounds,
    // while from 0 it stands for the whole text, as the later call shows.
    EXPECT_EQ(ICURegex::rangeOfRegex(ten, R"(\d)", 0, RXRange{3, pos::RXFullLength}, 0, &error), pos::RXNotFoundRange);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSRangeException");
    EXPECT_EQ(error->description, "Range or index out of bounds.");
    EXPECT_EQ(error->userInfo["RXReason"], "*** -[ICURegex rangeOfRegex]: Range or index out of bounds.");
    EXPECT_EQ(ICURegex::rangeOfRegex(ten, R"(\d+)", 0, RXRange{0, pos::RXFullLength}, 0, &error), (RXRange{0, 10}));
    EXPECT_FALSE(error);
    // The subject ends at 10, so a start at 11 is refused even though the range is empty.
    EXPECT_EQ(ICURegex::rangeOfRegex(ten, R"(\d)", 0, RXRange{11, 0}, 0, &error), pos::RXNotFoundRange);
    EXPECT_EQ(error->domain, "NSRangeException");

    // The match "12" lies at 1 and 2, and capture 2 is its second digit.
    EXPECT_EQ(ICURegex::rangeOfRegex(ten, R"((1)(2))", 0, RXWholeRange, 2, &error), (RXRange{2, 1}));
    EXPECT_FALSE(error);
    // The pattern has two groups, so capture 3 is an error and not merely a group that took no
    // part. Both cases return the not-found range, and the error variable tells them apart.
    EXPECT_EQ(ICURegex::rangeOfRegex(ten, R"((1)(2))", 0, RXWholeRange, 3, &error), pos::RXNotFoundRange);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSInvalidArgumentException");
    EXPECT_EQ(error->description, "The capture argument is not valid.");
    // Operations that return lists report misuse with an empty list, so callers need the error
    // variable to distinguish it from no match.
    EXPECT_TRUE(ICURegex::componentsMatchedByRegex(ten, "(1)", 0, RXWholeRange, -1, &error).empty());
    EXPECT_EQ(error->description, "The capture argument is not valid.");
}

TEST(ICURegexTest, AChangedSubjectInTheSamePlaceIsSeenAgain) {
    std::string subject = "abc123";
    // Puts the subject in the cache. Neither its address nor its length may serve as proof later
    // that the text is unchanged.
    EXPECT_EQ(ICURegex::rangeOfRegex(subject, R"(\d+)"), (RXRange{3, 3}));
    subject.replace(0, 6, "12abcd");  // same object, same length, new contents
    EXPECT_EQ(ICURegex::rangeOfRegex(subject, R"(\d+)"), (RXRange{0, 2}));
    subject += "9";
    // The subject is now "12abcd9", so the match "abcd9" starts at 2 and has length 5.
    EXPECT_EQ(ICURegex::rangeOfRegex(subject, R"([a-z]+\d)"), (RXRange{2, 5}));
    ICURegex::flushCachedRegexData(subject);
    EXPECT_EQ(ICURegex::rangeOfRegex(subject, R"(\d$)"), (RXRange{6, 1}));
}

// The cached pattern keeps the subject and its last match between operations; each question
// still gets the answer a fresh search gives, however often it is asked. Empty subjects and
// empty ranges end in an empty match at the range's end.
TEST(ICURegexTest, TheSameQuestionAskedAgainGetsTheSameAnswer) {
    // Ranges in the answers count from the start of the subject, not from the start of the
    // searched range: an empty match in the range {3, 0} is at 3.
    const struct {
        const char* subject;
        const char* regex;
        RXRange range;
        long capture;
        RXRange answer;
    } cases[] = {
        {"", "^$", RXWholeRange, 0, {0, 0}},
        {"", R"(^\d*$)", RXWholeRange, 0, {0, 0}},
        {"", R"(^(\d*)$)", RXWholeRange, 1, {0, 0}},
        {"", R"(\d*)", RXWholeRange, 0, {0, 0}},
        {"", "x", RXWholeRange, 0, pos::RXNotFoundRange},
        {"abc", "$", RXWholeRange, 0, {3, 0}},
        {"abc", "^$", RXRange{3, 0}, 0, {3, 0}},
        {"ab12cd", R"(^\d*$)", RXRange{2, 0}, 0, {2, 0}},
        {"ab12cd", R"(^\d*$)", RXRange{2, 2}, 0, {2, 2}},
        {"12", R"(^\d*$)", RXWholeRange, 0, {0, 2}},
        {"abc", R"(\d)", RXWholeRange, 0, pos::RXNotFoundRange},
    };
    for (const auto& c : cases) {
        // The first round may search afresh, while later rounds can meet the subject and match
        // kept from the round before. An empty match is the delicate case, since a search
        // continued after it would find nothing more.
        for (int time = 1; time <= 3; ++time) {
            SCOPED_TRACE(std::string("'") + c.subject + "' " + c.regex + ", asked " + std::to_string(time) + " times");
            // Asked before rangeOfRegex so that the second question comes with the same pattern
            // and subject already in use.
            EXPECT_EQ(ICURegex::isMatchedByRegex(c.subject, c.regex, c.range), c.answer.found());
            EXPECT_EQ(ICURegex::rangeOfRegex(c.subject, c.regex, 0, c.range, c.capture, nullptr), c.answer);
        }
    }
}

TEST(ICURegexTest, CompiledPatternsAreCachedPerPatternAndOptions) {
    // Starts from an empty cache, so patterns left by other tests cannot hide a compile.
    ICURegex::clearStringCache();
    // The counter runs on through the whole process, so the test compares differences and not
    // absolute values.
    uint64_t before = ICURegex::compileCount();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "b+c"));
    EXPECT_EQ(ICURegex::compileCount(), before + 1);
    std::string copy = "b+c";  // equal text elsewhere in memory
    EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", copy));
    EXPECT_EQ(ICURegex::compileCount(), before + 1);
    EXPECT_TRUE(ICURegex::isMatchedByRegex("ABC", "b+c", pos::RXCaseless, RXWholeRange, nullptr));
    EXPECT_EQ(ICURegex::compileCount(), before + 2);  // options are part of the key
    ICURegex::clearStringCache();
    EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "b+c"));
    // Clearing dropped both compiled forms, but just the one without RXCaseless is needed again.
    EXPECT_EQ(ICURegex::compileCount(), before + 3);
}

TEST(ICURegexTest, AFullSetReplacesItsLeastRecentlyUsedPattern) {
    ICURegex::clearStringCache();
    // Five patterns of one set, and one of another set.
    std::vector<std::string> sameSet;
    std::string other;
    // p0 serves only to choose a set and is not matched itself.
    unsigned set = ICURegex::cacheSetForRegex("p0", 0);
    // Which set a pattern falls into depends on its text, so candidates are tried until five share
    // the set of p0 and one lies outside it.
    for (int i = 1; sameSet.size() < 5 || other.empty(); ++i) {
        std::string pattern = "p" + std::to_string(i);
        // The set is asked for with options 0, the same options the searches below use; options
        // are part of the key.
        if (ICURegex::cacheSetForRegex(pattern, 0) == set) {
            if (sameSet.size() < 5) sameSet.push_back(pattern);
        } else if (other.empty()) {
            other = pattern;
        }
    }
    // Compiled before start is read, so the differences below count the patterns of the one set
    // alone.
    EXPECT_FALSE(ICURegex::isMatchedByRegex("x", other));
    uint64_t start = ICURegex::compileCount();
    // A set holds four patterns; the fifth one collected is kept back to force a replacement.
    for (int i = 0; i < 4; ++i) ICURegex::isMatchedByRegex("x", sameSet[static_cast<size_t>(i)]);
    EXPECT_EQ(ICURegex::compileCount(), start + 4);
    ICURegex::isMatchedByRegex("x", sameSet[0]);  // the first is now the most recent
    EXPECT_EQ(ICURegex::compileCount(), start + 4);
    ICURegex::isMatchedByRegex("x", sameSet[4]);  // replaces the least recent: sameSet[1]
    EXPECT_EQ(ICURegex::compileCount(), start + 5);
    // These three uses show that the replacement took nothing but sameSet[1]. They also leave
    // sameSet[4] as the least recently used, so it is the one that goes when sameSet[1] returns.
    ICURegex::isMatchedByRegex("x", sameSet[0]);
    ICURegex::isMatchedByRegex("x", sameSet[2]);
    ICURegex::isMatchedByRegex("x", sameSet[3]);
    EXPECT_EQ(ICURegex::compileCount(), start + 5);
    ICURegex::isMatchedByRegex("x", sameSet[1]);  // compiled again
    EXPECT_EQ(ICURegex::compileCount(), start + 6);
    ICURegex::isMatchedByRegex("x", other);  // another set is not disturbed
    EXPECT_EQ(ICURegex::compileCount(), start + 6);
}

TEST(ICURegexTest, LowMemoryWarningEmptiesTheCaches) {
    // Makes sure the pattern is compiled and cached before the count is taken.
    EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "a.c"));
    uint64_t before = ICURegex::compileCount();
    // The next match must compile again, so the caches have to be empty by the time post returns.
    platform::NotificationCenter::defaultCenter().post(pos::RXLowMemoryWarningNotification);
    EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "a.c"));
    EXPECT_EQ(ICURegex::compileCount(), before + 1);
}

TEST(ICURegexTest, LowMemoryWarningNeverWaitsForTheLockAndRetriesLater) {
    EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "ab+c"));
    const uint64_t before = ICURegex::compileCount();
    {
        // Another thread's operation holds the lock: the handler must return at once.
        std::lock_guard busy(pos::rx::RegexCache::shared().lock());
        ICURegex::lowMemoryWarning();
    }
    // The retry 0.1 s later finds the lock free and empties the caches.
    const auto deadline = platform::Clock::deadlineAfter(platform::seconds(10));
    // The count is the only sign of the emptying: matches leave it alone while the pattern is
    // cached, and the first one after the retry raises it and ends the loop. The deadline keeps
    // the test from hanging if the retry does not come.
    while (ICURegex::compileCount() == before && platform::Clock::now() < deadline) {
        platform::Clock::sleepFor(platform::milliseconds(20));
        EXPECT_TRUE(ICURegex::isMatchedByRegex("abc", "ab+c"));
    }
    // Exactly one more, since the loop stops at the first new compile.
    EXPECT_EQ(ICURegex::compileCount(), before + 1);
}

TEST(ICURegexTest, SplittingKeepsTailsAndDropsTrailingEmptyPieces) {
    // Empty pieces at the front or in the middle are kept, but those at the end go, however many
    // there are: "a,," gives just "a". An empty subject gives no pieces, not one empty piece.
    const std::pair<const char*, Strings> cases[] = {
        {"a,b,", {"a", "b"}},
        {"a,b,c", {"a", "b", "c"}},
        {",a", {"", "a"}},
        {"a,,b", {"a", "", "b"}},
        {"a,,", {"a"}},
        {"", {}},
        {"abc", {"abc"}},
    };
    for (const auto& [subject, pieces] : cases) EXPECT_EQ(ICURegex::componentsSeparatedByRegex(subject, ","), pieces) << subject;
    // Text captured by a group in the separator is placed between the pieces.
    EXPECT_EQ(ICURegex::componentsSeparatedByRegex("a1b2c", R"((\d))"), (Strings{"a", "1", "b", "2", "c"}));
    EXPECT_EQ(ICURegex::componentsSeparatedByRegex("abc", "x*"), (Strings{"a", "b", "c"}));  // empty matches
    // The range covers "y;z", so the comma before it plays no part.
    EXPECT_EQ(ICURegex::componentsSeparatedByRegex("x,y;z", "[,;]", RXRange{2, 3}), (Strings{"y", "z"}));
}

TEST(ICURegexTest, MatchLists) {
    EXPECT_EQ(ICURegex::componentsMatchedByRegex("a12b345c6", R"(\d+)"), (Strings{"12", "345", "6"}));
    // The last argument picks the capture that is listed for each match, here the value after the
    // equals sign.
    EXPECT_EQ(ICURegex::componentsMatchedByRegex("k1=v1;k2=v2", R"((\w+)=(\w+))", 2), (Strings{"v1", "v2"}));
    EXPECT_TRUE(ICURegex::componentsMatchedByRegex("abc", R"(\d)").empty());
    // Covers the first match only: the whole match comes first, then its groups in order.
    EXPECT_EQ(ICURegex::captureComponentsMatchedByRegex("to joe@example now", R"((\w+)@(\w+))"),
              (Strings{"joe@example", "joe", "example"}));
    EXPECT_EQ(ICURegex::arrayOfCaptureComponentsMatchedByRegex("1-2 3-4", R"((\d)-(\d))"),
              (std::vector<Strings>{{"1-2", "1", "2"}, {"3-4", "3", "4"}}));
    // Maps result keys to capture numbers, where 0 is the whole match.
    ICURegex::KeysAndCaptures keys = {{"year", 1}, {"month", 2}, {"whole", 0}};
    // The second date is ignored; arrayOfDictionariesByMatchingRegex gives one dictionary per
    // match.
    EXPECT_EQ(ICURegex::dictionaryByMatchingRegex("on 2014-05 and 2015-06", R"((\d{4})-(\d{2}))", keys),
              (ICURegex::Dictionary{{"year", "2014"}, {"month", "05"}, {"whole", "2014-05"}}));
    EXPECT_TRUE(ICURegex::dictionaryByMatchingRegex("none", R"((\d{4})-(\d{2}))", keys).empty());
    auto all = ICURegex::arrayOfDictionariesByMatchingRegex("on 2014-05 and 2015-06", R"((\d{4})-(\d{2}))", keys);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["year"], "2015");
    RXError error;
    // One invalid capture refuses the whole dictionary, including the valid year.
    EXPECT_TRUE(ICURegex::dictionaryByMatchingRegex("2014-05", R"((\d{4})-(\d{2}))", 0, RXWholeRange, &error,
                                                    {{"year", 1}, {"bad", 3}})
                    .empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "The capture argument 3 (capture 2 of 2) for key 'bad' is not valid.");
}

TEST(ICURegexTest, TemplateReplacement) {
    // $1 and $2 stand for the captures, so the two parts change places.
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex("2014/05 2015/06", R"((\d+)/(\d+))", "$2-$1"),
              "05-2014 06-2015");
    // The backslash makes the dollar sign plain text instead of the start of a capture reference.
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex("a.b", R"(\.)", R"(\$)"), "a$b");
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex("中文", "文", "国"), "中国");
    // Without a match the text comes back unchanged. The next case differs from a failure: its
    // result is present but empty.
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex("abc", "x", "y"), "abc");
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex("aaa", "a", ""), "");
    // Only the range's text is returned.
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex("a1b2c3", R"(\d)", "#", RXRange{2, 3}), "b#c");
    // Output far larger than the first estimate takes the second pass.
    EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex(std::string(100, 'a'), "a", "0123456789"),
              [] {
                  // 100 matches of ten characters each give 1000 characters from a subject of 100.
                  std::string expected;
                  for (int i = 0; i < 100; ++i) expected += "0123456789";
                  return expected;
              }());
}

TEST(ICURegexTest, InPlaceReplacement) {
    std::string subject = "a1b22c";
    // Returns the number of replacements, and $0 stands for the whole match.
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(subject, R"(\d+)", "<$0>"), 2);
    EXPECT_EQ(subject, "a<1>b<22>c");
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(subject, "x", "y"), 0);
    EXPECT_EQ(subject, "a<1>b<22>c");
    // The range covers "a<1>", so the brackets around 22 stay.
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(subject, "[<>]", "", RXRange{0, 4}), 2);
    EXPECT_EQ(subject, "a1b<22>c");
    RXError error;
    // The pattern has no group 9. The subject must stay untouched on failure, and -1 keeps an
    // error apart from 0 replacements. The domain tells a bad template from a pattern that does
    // not compile.
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(subject, R"(\d)", "$9", 0, RXWholeRange, &error), -1);
    EXPECT_EQ(subject, "a1b<22>c");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "RXICURegexException");
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(subject, "(", "x", 0, RXWholeRange, &error), -1);
    EXPECT_EQ(error->domain, "RXICURegexErrorDomain");
}

// The in-place forms change only what they replace: an invalid byte before or after the matches
// stays as it was, and a character beyond the basic plane that the range's edge splits keeps its
// outer half.
TEST(ICURegexTest, InPlaceReplacementLeavesEveryByteOutsideTheRange) {
    // Positions count UTF-16 units, so a range that starts or ends at unit 1 of this character
    // cuts its surrogate pair in two.
    const std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    // Each row goes through the template form and the block form, which must agree. In the row
    // where both edges split a character, units 0 and 1 are the first face, 2 is the digit, and 3
    // and 4 are the second face, so {1, 3} takes half of each.
    const struct {
        const char* name;
        std::string subject;
        RXRange range;
        std::string expected;
    } cases[] = {
        {"invalid byte before the match", "\xFF" "a1", RXWholeRange, "\xFF" "ax"},
        {"invalid byte after the range", "1a\xFE", RXRange{0, 2}, "xa\xFE"},
        {"invalid byte after the match in the range", "1a\xFE", RXWholeRange, "xa\xFE"},
        {"range starts inside a character", face + "a1", RXRange{1, 3}, face + "ax"},
        {"range ends inside a character", "1" + face, RXRange{0, 2}, "x" + face},
        {"both edges split a character", face + "1" + face, RXRange{1, 3}, face + "x" + face},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string withTemplate = c.subject;
        const long expectedCount = c.expected == c.subject ? 0 : 1;
        EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(withTemplate, R"(\d)", "x", 0, c.range, nullptr), expectedCount);
        EXPECT_EQ(withTemplate, c.expected);
        // Starts from a new copy, because the template form has already changed its own.
        std::string withBlock = c.subject;
        EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(withBlock, R"(\d)", 0, c.range, nullptr, 0,
                                                      [](long, const Strings&, const std::vector<RXRange>&, bool*) {
                                                          return std::string("x");
                                                      }),
                  expectedCount);
        EXPECT_EQ(withBlock, c.expected);
    }
}

TEST(ICURegexTest, EnumeratesMatchesWithTheirCaptures) {
    std::vector<Strings> seen;
    std::vector<std::vector<RXRange>> ranges;
    EXPECT_TRUE(ICURegex::enumerateStringsMatchedByRegex(
        "中k1=v1;k2=", R"((\w)(\d)=(\w\d)?)", [&](long count, const Strings& strings, const std::vector<RXRange>& r, bool*) {
            // The count is the number of captures including the whole match, 1 + 3 here, and not
            // the number of matches.
            EXPECT_EQ(count, 4);
            seen.push_back(strings);
            ranges.push_back(r);
        }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Strings{"k1=v1", "k", "1", "v1"}));
    // The optional third group took no part in the second match. Its string is merely empty, so
    // the not-found range checked below is what tells it from a group that matched empty text.
    EXPECT_EQ(seen[1], (Strings{"k2=", "k", "2", ""}));
    // The Chinese character before it takes one unit, so the match starts at 1.
    EXPECT_EQ(ranges[0][0], (RXRange{1, 5}));
    EXPECT_EQ(ranges[1][3], pos::RXNotFoundRange);

    int calls = 0;
    // Stopping early is not a failure: the call still returns true.
    EXPECT_TRUE(ICURegex::enumerateStringsMatchedByRegex("1 2 3", R"(\d)",
                                                         [&](long, const Strings&, const std::vector<RXRange>&, bool* stop) {
                                                             ++calls;
                                                             *stop = true;
                                                         }));
    EXPECT_EQ(calls, 1);
}

TEST(ICURegexTest, EnumeratesPiecesBetweenMatches) {
    Strings pieces;
    // strings[0] is the text before a separator and strings[1] the separator's capture. The last
    // piece has no separator after it, so its capture is empty.
    EXPECT_TRUE(ICURegex::enumerateStringsSeparatedByRegex(
        "a,b;c", "([,;])", [&](long count, const Strings& strings, const std::vector<RXRange>&, bool*) {
            EXPECT_EQ(count, 2);
            pieces.push_back(strings[0] + "|" + strings[1]);
        }));
    EXPECT_EQ(pieces, (Strings{"a|,", "b|;", "c|"}));
}

TEST(ICURegexTest, ReplacesWithABlockThatMayUseTheFacility) {
    auto result = ICURegex::stringByReplacingOccurrencesOfRegex(
        "x12y345", R"(\d+)", [](long, const Strings& strings, const std::vector<RXRange>&, bool*) {
            // The block runs without the cache lock: nested use must not deadlock.
            return ICURegex::stringByReplacingOccurrencesOfRegex(strings[0], R"(\d)", "#").value_or("?");
        });
    EXPECT_EQ(result, "x##y###");
    std::string subject = "a-b-c";
    // The hyphens lie at 1 and 3, so the block asks to stop at the second one. The text returned
    // along with the stop is still used, which is why both are replaced and counted.
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(subject, "-",
                                                  [](long, const Strings&, const std::vector<RXRange>& r, bool* stop) {
                                                      *stop = r[0].location > 1;
                                                      return std::string("+");
                                                  }),
              2);
    EXPECT_EQ(subject, "a+b+c");
    std::string unchanged = "abc";
    EXPECT_EQ(ICURegex::replaceOccurrencesOfRegex(unchanged, "x",
                                                  [](long, const Strings&, const std::vector<RXRange>&, bool*) {
                                                      // Would show up in the text if the block ran without
                                                      // a match.
                                                      return std::string("y");
                                                  }),
              0);
    EXPECT_EQ(unchanged, "abc");
}

TEST(ICURegexTest, EnumerationOptions) {
    RXError error;
    auto block = [](long, const Strings&, const std::vector<RXRange>&, bool*) {};
    // The first entry combines two options that exclude each other, and the second belongs to
    // replacement blocks, which an enumeration does not have.
    const uint64_t invalid[] = {pos::RXEnumerationNoCapturedStrings | pos::RXEnumerationFastCapturedStrings,
                                pos::RXEnumerationReleaseStringReturnedByReplacementBlock, 1};
    for (uint64_t options : invalid) {
        EXPECT_FALSE(ICURegex::enumerateStringsMatchedByRegex("abc", "b", 0, RXWholeRange, &error, options, block));
        ASSERT_TRUE(error) << options;
        EXPECT_EQ(error->description, "The RXRegexEnumerationOptions argument is not valid.");
    }
    // Starts as true so that the test also fails if the block is not called.
    bool sawStrings = true;
    EXPECT_TRUE(ICURegex::enumerateStringsMatchedByRegex(
        "abc", "b", 0, RXWholeRange, &error, pos::RXEnumerationNoCapturedStrings,
        [&](long count, const Strings& strings, const std::vector<RXRange>& ranges, bool*) {
            sawStrings = !strings.empty();
            EXPECT_EQ(count, 1);
            // Ranges are delivered even when the strings are left out.
            EXPECT_EQ(ranges[0], (RXRange{1, 1}));
        }));
    EXPECT_FALSE(sawStrings);
    EXPECT_FALSE(error);
    // The options are valid here, so the error is the one from compiling.
    EXPECT_FALSE(ICURegex::enumerateStringsMatchedByRegex("abc", "(", 0, RXWholeRange, &error, 0, block));
    EXPECT_EQ(error->domain, "RXICURegexErrorDomain");
}

TEST(ICURegexTest, SafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // t * 1000 + i differs for each thread and round, so the threads keep putting
                // different subjects to the same two patterns.
                std::string subject = "order" + std::to_string(t * 1000 + i) + "-abc";
                EXPECT_TRUE(ICURegex::isMatchedByRegex(subject, R"(^order\d+-)"));
                EXPECT_EQ(ICURegex::stringByReplacingOccurrencesOfRegex(subject, R"(\d+)", "#"), "order#-abc");
                // Empties the cache while other threads may be matching, so a pattern in use must
                // not disappear under them.
                if (i % 50 == 0) ICURegex::clearStringCache();
            }
        });
    }
    // A std::thread destroyed while still joinable ends the process, so they are joined before the
    // vector goes away.
    for (auto& thread : threads) thread.join();
}

}  // namespace
