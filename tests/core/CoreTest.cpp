/*
 * Checks UUID text, dates counted from 2001, cancellation tokens, failures that carry a sentence,
 * and the parallel loop. The groups stand alone and share no fixture. The parallel tests hand
 * parallelFor a body that takes a half-open index range, and mostly judge it through atomic
 * counters, since chunks may run on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Cancellation.h"
#include "core/Date.h"
#include "core/Failure.h"
#include "core/Parallel.h"
#include "core/Uuid.h"

namespace cardenor {
namespace {

TEST(Uuid, NewTextsAreCanonicalUpperCaseVersion4AndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = makeUuidText();
        // ASSERT ends the test on a malformed text, because the checks below index characters 14
        // and 19, which a shorter text would not have.
        ASSERT_EQ(canonicalUuidText(text), text);
        // In the 8-4-4-4-12 layout character 14 opens the third group and holds the version.
        // Character 19 opens the fourth, where the variant bits 10xx leave 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_TRUE(seen.insert(text).second);
    }
}

TEST(Uuid, CanonicalFormAcceptsEitherCaseAndRejectsOtherShapes)
{
    EXPECT_EQ(canonicalUuidText("0f8fad5b-d9cb-469f-a165-70867728950e"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_FALSE(canonicalUuidText("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_FALSE(canonicalUuidText("0f8fad5bd9cb469fa16570867728950e"));
    EXPECT_FALSE(canonicalUuidText("0g8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(canonicalUuidText("0f8fad5b-d9cb-469f-a165_70867728950e"));
}

TEST(Date, CountsSecondsFromTheStartOf2001UTC)
{
    EXPECT_EQ(Date::fromUTC(2001, 1, 1)->secondsSinceReferenceDate, 0);
    EXPECT_EQ(Date::fromUTC(2000, 12, 31, 23, 59, 59)->secondsSinceReferenceDate, -1);
    // From 1970 to 2001 is 31 * 365 + 8 leap days = 11323 days; times 86400 that is 978307200
    // seconds.
    EXPECT_EQ(Date::fromUnixSeconds(0).secondsSinceReferenceDate, -978307200);
    const Date leap = *Date::fromUTC(2024, 2, 29, 13, 45, 30.5);
    const auto c = leap.utcComponents();
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 13);
    EXPECT_EQ(c.minute, 45);
    EXPECT_DOUBLE_EQ(c.second, 30.5);
    // A negative count must round down, not toward zero: half a second before 2001 is 23:59:59.5
    // on the last day of 2000.
    const auto before = Date{-0.5}.utcComponents();
    EXPECT_EQ(before.year, 2000);
    EXPECT_EQ(before.second, 59.5);
}

TEST(Date, RejectsFieldsOutOfRange)
{
    EXPECT_FALSE(Date::fromUTC(2023, 2, 29));
    EXPECT_FALSE(Date::fromUTC(2023, 13, 1));
    EXPECT_FALSE(Date::fromUTC(2023, 0, 1));
    EXPECT_FALSE(Date::fromUTC(2023, 1, 1, 24));
    EXPECT_FALSE(Date::fromUTC(2023, 1, 1, 0, 60));
    EXPECT_FALSE(Date::fromUTC(2023, 1, 1, 0, 0, 60));
}

TEST(Cancellation, CopiesShareTheFlag)
{
    CancellationToken token;
    const CancellationToken copy = token;
    EXPECT_NO_THROW(copy.throwIfCancelled());
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(copy.throwIfCancelled(), CancellationError);
}

TEST(Failure, CarriesItsSentence)
{
    try {
        throw Failure("Unable to open folder");
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "Unable to open folder");
    }
}

TEST(Parallel, CoversEveryIndexExactlyOnce)
{
    for (std::size_t count : {std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(100003)}) {
        // A grain of 0 must still cover the range, and 7, 1000 and 100003 are not multiples of 64,
        // so a shorter rest has to be covered too.
        for (std::size_t grain : {std::size_t(0), std::size_t(1), std::size_t(64)}) {
            std::vector<std::atomic<int>> hits(count);
            parallelFor(count, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
            }, {.grain = grain});
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << count << " " << grain << " " << i;
        }
    }
}

TEST(Parallel, NestedLoopsAndOneThreadLimit)
{
    std::atomic<long> sum{0};
    // The inner loop starts from inside a body of the outer one, so it must finish even while the
    // outer loop occupies the threads. 16 outer indices times 100 inner ones give 1600.
    parallelFor(16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            parallelFor(100, [&](std::size_t b, std::size_t e) { sum += long(e - b); }, {.grain = 3});
    }, {.grain = 1});
    EXPECT_EQ(sum.load(), 1600);

    const auto caller = std::this_thread::get_id();
    // A plain bool is enough here because a limit of one thread keeps the body on the caller.
    bool allOnCaller = true;
    parallelFor(1000, [&](std::size_t, std::size_t) { allOnCaller &= std::this_thread::get_id() == caller; },
                {.grain = 1, .maxThreads = 1});
    EXPECT_TRUE(allOnCaller);
}

TEST(Parallel, FirstErrorIsRethrownAndStopsLaterChunks)
{
    // So many one-index chunks that finishing them all would take seconds;
    // a loaded machine may still run a few thousand before the error stops them.
    constexpr std::size_t count = 100'000'000;
    std::atomic<std::size_t> started{0};
    EXPECT_THROW(parallelFor(count, [&](std::size_t begin, std::size_t) {
        started++;
        if (begin == 0) throw std::runtime_error("bad chunk");
    }, {.grain = 1}), std::runtime_error);
    EXPECT_LT(started.load(), count / 2);
    // The pool stays usable afterwards.
    std::atomic<int> after{0};
    parallelFor(100, [&](std::size_t b, std::size_t e) { after += int(e - b); });
    EXPECT_EQ(after.load(), 100);
}

}  // namespace
}  // namespace cardenor
