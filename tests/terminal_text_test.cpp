// What the command line fits to a terminal or guesses for an operator: the
// nearest known name to a mistyped one, text shortened in the middle, and the
// batch's progress line at a given width with its time left.
#include "named_case.h"
#include "progress.h"
#include "suggestion.h"
#include "text_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using inspect::ProgressState;

namespace {

// ---- did you mean -------------------------------------------------------------------

struct NearestCase : testing_support::NamedCase {
    std::string given;
    std::string nearest;  // "" for none
};

const std::vector<std::string> topLevel = {"--help", "--version", "findcircles", "score",  "overlay",
                                           "sample", "batch",     "merge",       "explain"};

// The distance allowed grows with the name's length: "finndcirlces" has an extra n and a swapped
// pair, two edits, and still finds "findcircles", while "mrgg" is also two edits from "merge" (an
// e added, a g changed) and finds nothing.
const NearestCase nearestCases[] = {
    {{"swappedLetters"}, "--verison", "--version"},
    {{"oneDashLess"}, "-version", "--version"},
    {{"letterMissing"}, "fndcircles", "findcircles"},
    {{"letterDoubled"}, "scoore", "score"},
    {{"twoSlipsInALongName"}, "finndcirlces", "findcircles"},
    {{"caseDiffers"}, "Batch", "batch"},
    {{"farFromEverything"}, "inspect", ""},
    {{"shortAndWrong"}, "x", ""},
    {{"onlyDashes"}, "--", ""},
    {{"twoSlipsInAShortName"}, "mrgg", ""},
};

class Nearest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(Nearest, IsTheKnownNameWithinAFewEdits) {
    EXPECT_EQ(inspect::nearestName(GetParam().given, topLevel), GetParam().nearest);
}

INSTANTIATE_TEST_SUITE_P(Names, Nearest, ::testing::ValuesIn(nearestCases), testing_support::CaseName());

TEST(EditDistance, CountsASwapOfNeighboursAsOneEdit) {
    EXPECT_EQ(inspect::editDistance("", "abc"), 3u);
    EXPECT_EQ(inspect::editDistance("abc", "abc"), 0u);
    EXPECT_EQ(inspect::editDistance("abc", "acb"), 1u);
    EXPECT_EQ(inspect::editDistance("kitten", "sitting"), 3u);
    // Swapping to "ac" and then putting b between the two would be two edits, but a swapped pair
    // may not be edited again, which leaves three.
    EXPECT_EQ(inspect::editDistance("ca", "abc"), 3u);  // no edit of a swapped pair again
}

// ---- shortened in the middle -----------------------------------------------------------

struct ShortenCase : testing_support::NamedCase {
    std::string text;
    std::size_t most;
    std::string shortened;
};

// The three marks count towards the limit, and an odd character of room goes to the end: 16 leaves
// 13, six from the start and seven from the end. The multibyte row leaves 9, four and five, and
// its result is 12 characters but 15 bytes.
const ShortenCase shortenCases[] = {
    {{"fits"}, "13-large.png", 12, "13-large.png"},
    {{"oneTooMany"}, "13-large-r760.png", 16, "13-lar...760.png"},
    {{"evenRoom"}, "abcdefghij", 9, "abc...hij"},
    {{"noRoomBesideTheMarks"}, "abcdefghij", 3, "..."},
    {{"lessRoomThanTheMarks"}, "abcdefghij", 2, ".."},
    {{"multibyteKeptWhole"}, "\xc3\xa9t\xc3\xa9-2024-\xc3\xa9t\xc3\xa9.png", 12, "\xc3\xa9t\xc3\xa9-...\xc3\xa9.png"},
};

class Shortened : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(Shortened, KeepsItsStartAndEnd) {
    const ShortenCase& row = GetParam();
    const std::string shortened = inspect::shortenedInMiddle(row.text, row.most);
    EXPECT_EQ(shortened, row.shortened);
    EXPECT_LE(inspect::characterCount(shortened), row.most);
}

INSTANTIATE_TEST_SUITE_P(Text, Shortened, ::testing::ValuesIn(shortenCases), testing_support::CaseName());

// ---- the progress line ---------------------------------------------------------------

ProgressState midway() {
    ProgressState state;
    state.total = 1200;
    state.done = 412;
    state.failed = 37;
    state.workers = 4;
    state.elapsed = 95;
    state.finished = 412;
    // 0.9 s for each photograph, so the 788 left on 4 workers take 788 * 0.9 / 4, about 177 s.
    state.finishedSeconds = 412 * 0.9;
    return state;
}

ProgressState oneRunningLong() {
    ProgressState state = midway();
    // Only the first has run for long; the two others are under a second, so the line must name
    // one photograph and not speak of "more".
    state.running = {
        {"/data/2027-01-04/line-3/camera-2/00412-very-long-photograph-name.jpg", 75}, {"b.jpg", 0.5}, {"c.jpg", 0.2}};
    return state;
}

struct LineCase : testing_support::NamedCase {
    ProgressState (*state)();
    // 0 stands for output without a width, such as a log: the line is then not shortened and its
    // length is not checked.
    std::size_t width;
    std::vector<std::string> shown;  // parts the line holds
    std::vector<std::string> notShown;
};

// At width 50 the count and the failures take 38 characters; the elapsed part would make 53, while
// a time left such as ", 2m57s left" makes exactly 50. The row of width 12 lists no parts, so it
// checks the length alone.
const LineCase lineCases[] = {
    {{"wide"}, midway, 120, {"batch: 412/1200 photographs", "37 failed", "1m35s elapsed", "left"}, {"running"}},
    {{"narrowDropsElapsedFirst"}, midway, 50, {"412/1200 photographs", "37 failed", "left"}, {"elapsed"}},
    {{"veryNarrow"}, midway, 30, {"412/1200 photographs"}, {"elapsed"}},
    {{"cutToTheWidth"}, midway, 12, {}, {}},
    {{"runningLongNamedByItsFile"},
     oneRunningLong,
     200,
     {"running long: 00412-very-long-photograph-name.jpg 1m15s"},
     {"/data/", "more"}},
    {{"runningLongShortenedToFit"}, oneRunningLong, 100, {"running long: 00412...", ".jpg 1m15s"}, {}},
    {{"runningLongInALog"}, oneRunningLong, 0, {"running long: 00412-very-long-photograph-name.jpg 1m15s"}, {}},
};

class Line : public ::testing::TestWithParam<LineCase> {};

TEST_P(Line, FitsItsWidthAndKeepsWhatMattersMost) {
    const LineCase& row = GetParam();
    const std::string line = inspect::progressLine(row.state(), row.width);
    if (row.width > 0) {
        EXPECT_LE(inspect::characterCount(line), row.width) << line;
    }
    for (const std::string& part : row.shown) EXPECT_NE(line.find(part), std::string::npos) << line;
    for (const std::string& part : row.notShown) EXPECT_EQ(line.find(part), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Progress, Line, ::testing::ValuesIn(lineCases), testing_support::CaseName());

TEST(Progress, CountsOnePhotographInTheSingular) {
    ProgressState state;
    state.total = 1;
    EXPECT_EQ(inspect::progressLine(state, 0), "batch: 0/1 photograph, 0 failed, 0s elapsed");
    state.total = 2;
    state.done = 2;
    // All are done, so "0s left" is shown although no finished times were recorded.
    EXPECT_EQ(inspect::progressLine(state, 0), "batch: 2/2 photographs, 0 failed, 0s elapsed, 0s left");
}

TEST(Progress, TimeLeftComesFromMeasuredTimesAndCountsTheRunningOnes) {
    ProgressState state;
    state.total = 20;
    state.done = 10;
    state.workers = 2;
    state.finished = 10;
    state.finishedSeconds = 10;                        // one second each
    EXPECT_DOUBLE_EQ(inspect::secondsLeft(state), 5);  // 10 photographs, 1 s each, on 2 workers

    // One of the ten left has run 30 s: each photograph is taken to need 40 / 11 s.
    state.running = {{"slow.jpg", 30}};
    // The mean is (10 + 30) / (10 + 1). The slow one has outrun it and adds no time of its own, so
    // the nine not yet started share two workers: about 16.4 s.
    EXPECT_DOUBLE_EQ(inspect::secondsLeft(state), 9 * (40.0 / 11) / 2);

    // A photograph still running is waited for, whatever the others' share.
    state.done = 19;
    state.running = {{"last.jpg", 0.25}};
    state.finished = 19;
    state.finishedSeconds = 19 * 8;
    // The mean (152 + 0.25) / 20 = 7.6125 s, less the 0.25 s already run, gives 7.3625 s. It is
    // not halved for the two workers, since one photograph cannot be split between them.
    EXPECT_DOUBLE_EQ(inspect::secondsLeft(state), (152 + 0.25) / 20 - 0.25);

    // Nothing finished yet: no time to tell.
    state.finished = 0;
    state.done = 0;
    // A negative result stands for unknown; the photograph still running does not count as a
    // measurement.
    EXPECT_LT(inspect::secondsLeft(state), 0);
}

}  // namespace
