// Reading a summary back (resume, merge): each row is held against every
// check, so a row that no batch writes is refused, whichever check it fails,
// and rows of every kind a batch writes, those of release 1.0 too, are read.
#include "summary_csv.h"

#include "named_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The nine columns written now. The tests of older summaries further down spell out their own
// shorter headers, because the header decides how many fields a row must have and which of them
// can be read.
const std::string header =
    "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason,warnings\n";

// The name sits in the NamedCase base, so that CaseName can use it as the test's name and gtest
// prints it for a failing case.
struct RowCase : testing_support::NamedCase {
    // It keeps its line end: a last line without one counts as cut short and is dropped, not
    // refused.
    std::string row;  // one line after the header
    // What readSummary must return for the header and this one row.
    bool read;
};

// The inner braces of each entry fill the NamedCase base. Many refused rows differ from an
// accepted one in a single field, so that one check alone can refuse them: crashedWithARadius is
// the crashed row with radius 599 in place of -1. Keep that when adding a case, or another check
// may refuse the row first and hide the one meant.
const RowCase rowCases[] = {
    {{"succeeded"}, "a.png,1,599,1,34.5,1-a-closeup.png;1-a-score.png,ok,ok,\n", true},
    {{"failedBoth"}, "a.png,-1,-1,-1,-1.0,,no-circle,no-circle,\n", true},
    {{"failedOneCall"}, "a.png,-1,-1,1,34.5,1-a-score.png,retry-rejected,ok,\n", true},
    {{"scoreNull"}, "a.png,1,599,1,null,1-a-closeup.png,ok,ok,\n", true},
    {{"crashed"}, "a.png,-1,-1,-1,-1.0,,crashed,crashed,\n", true},
    {{"timeLimit"}, "a.png,-1,-1,-1,-1.0,,time-limit,time-limit,\n", true},
    {{"okWithWarnings"}, "a.png,1,668,1,120.5,1-a-closeup.png;1-a-score.png,ok,ok,off-edge;grainy\n", true},
    {{"failedAndDamaged"}, "a.png,-1,-1,-1,-1.0,,no-circle,no-circle,damaged\n", true},
    {{"everyWarning"}, "a.png,-1,-1,-1,-1.0,,no-circle,no-circle,off-edge;grainy;damaged;unchecked\n", true},
    // Fields and codes.
    {{"tooFewColumns"}, "a.png,1,599,1,34.5,,ok,\n", false},
    {{"tooManyColumns"}, "a.png,1,599,1,34.5,,ok,ok,,grainy\n", false},
    {{"statusNotANumber"}, "a.png,yes,599,1,34.5,,ok,ok,\n", false},
    {{"radiusNotANumber"}, "a.png,1,r,1,34.5,,ok,ok,\n", false},
    {{"scoreStatusNotANumber"}, "a.png,1,599,x,34.5,,ok,ok,\n", false},
    {{"scoreNotANumber"}, "a.png,1,599,1,sharp,,ok,ok,\n", false},
    {{"unknownFindcirclesCode"}, "a.png,-1,-1,-1,-1.0,,exploded,no-circle,\n", false},
    {{"unknownScoreCode"}, "a.png,-1,-1,-1,-1.0,,no-circle,exploded,\n", false},
    {{"unknownWarning"}, "a.png,1,599,1,34.5,,ok,ok,blurry\n", false},
    {{"warningTwice"}, "a.png,1,599,1,34.5,,ok,ok,grainy;grainy\n", false},
    {{"warningsOutOfOrder"}, "a.png,1,599,1,34.5,,ok,ok,grainy;off-edge\n", false},
    {{"emptyWarningBetween"}, "a.png,1,599,1,34.5,,ok,ok,grainy;;damaged\n", false},
    // Codes against statuses.
    {{"okWithFailedStatus"}, "a.png,-1,-1,1,34.5,,ok,ok,\n", false},
    {{"failureCodeWithStatusOne"}, "a.png,1,599,1,34.5,,no-circle,ok,\n", false},
    {{"scoreOkWithFailedStatus"}, "a.png,1,599,-1,-1.0,,ok,ok,\n", false},
    {{"crashedWithStatusOne"}, "a.png,1,599,-1,-1.0,,crashed,crashed,\n", false},
    {{"timeLimitWithScoreStatusOne"}, "a.png,-1,-1,1,34.5,,time-limit,time-limit,\n", false},
    // A worker lost costs both calls, with nothing found or written.
    {{"crashedWithStatusZero"}, "a.png,0,-1,-1,-1.0,,crashed,crashed,\n", false},
    {{"crashedForOneCallOnly"}, "a.png,-1,-1,-1,-1.0,,crashed,no-circle,\n", false},
    {{"timeLimitForTheScoreOnly"}, "a.png,-1,-1,-1,-1.0,,unreadable,time-limit,\n", false},
    {{"crashedAndTimeLimit"}, "a.png,-1,-1,-1,-1.0,,crashed,time-limit,\n", false},
    {{"crashedWithARadius"}, "a.png,-1,599,-1,-1.0,,crashed,crashed,\n", false},
    {{"timeLimitWithAScore"}, "a.png,-1,-1,-1,12.5,,time-limit,time-limit,\n", false},
    {{"crashedWithFilesWritten"}, "a.png,-1,-1,-1,-1.0,1-a-frame.png,crashed,crashed,\n", false},
};

class SummaryRowRead : public ::testing::TestWithParam<RowCase> {};

// An accepted row goes through readSummary and back through summaryLine, which shows that no field
// is lost or reformatted on the way, such as -1.0 turning into -1. A refused row must be refused
// with a message that names it.
TEST_P(SummaryRowRead, TakesExactlyTheRowsABatchWrites) {
    std::vector<inspect::ReadRow> rows;
    std::string problem;
    const bool read = inspect::readSummary(header + GetParam().row, rows, problem);
    EXPECT_EQ(read, GetParam().read) << problem;
    if (read) {
        ASSERT_EQ(rows.size(), 1u);
        // Read back, the row is written again as it stood.
        inspect::SummaryRow row = rows[0].row;
        // In the accepted rows two commas in a row occur only around an empty written column,
        // since the fields before it are filled and the reasons after it too. The search would not
        // do for refused rows: tooManyColumns has an empty field further on.
        EXPECT_EQ(rows[0].writtenColumn.empty(), GetParam().row.find(",,") != std::string::npos);
        // Only rows without files are compared as text. For those that list files, such as
        // succeeded, the test asks just that writtenColumn is not empty.
        if (rows[0].writtenColumn.empty()) {
            EXPECT_EQ(inspect::summaryLine(row), GetParam().row);
        }
    } else {
        // Rows are counted from one and the header is not counted, so the only row here is row 1.
        EXPECT_NE(problem.find("row 1 is not a summary row"), std::string::npos) << problem;
    }
}

// The partial summary carries each row's input position first; its rows pass
// the same checks.
TEST_P(SummaryRowRead, TakesTheSameRowsFromAPartialSummaryWithTheirPositions) {
    // The prefix 7 differs from the row's place in the file, which is first, so a reader that
    // counted rows instead of reading the position would fail here.
    std::vector<inspect::ReadRow> rows;
    std::string problem;
    const bool read = inspect::readSummary(inspect::partialHeader() + "7," + GetParam().row, rows, problem);
    EXPECT_EQ(read, GetParam().read) << problem;
    if (read) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].position, 7u);
        inspect::SummaryRow row = rows[0].row;
        // The index counts from zero and the position from one: index 6 must be written as
        // position 7.
        row.index = 6;
        if (rows[0].writtenColumn.empty()) {
            EXPECT_EQ(inspect::partialLine(row), "7," + GetParam().row);
        }
    }
}

// Each entry of rowCases runs through both TEST_P bodies above. The names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Summary, SummaryRowRead, ::testing::ValuesIn(rowCases), testing_support::CaseName());

// An eight-column row has reasons but no warnings. The two flags tell a caller which columns were
// really there, and the missing one is written back as unchecked, so that it is not mistaken for a
// photograph checked and found without warnings.
TEST(Summary, ReleaseOneTwosRowsAreReadAsUncheckedAndWrittenWithTheColumn) {
    std::vector<inspect::ReadRow> rows;
    std::string problem;
    ASSERT_TRUE(inspect::readSummary(
        "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason\n"
        "a.png,1,599,1,34.5,,ok,ok\n"
        "b.png,-1,-1,-1,-1.0,,no-circle,no-circle\n",
        rows, problem))
        << problem;
    ASSERT_EQ(rows.size(), 2u);
    for (const inspect::ReadRow& read : rows) {
        EXPECT_TRUE(read.reasonsRead);
        EXPECT_FALSE(read.warningsRead);
    }
    EXPECT_EQ(inspect::summaryLine(rows[0].row), "a.png,1,599,1,34.5,,ok,ok,unchecked\n");
    EXPECT_EQ(inspect::summaryLine(rows[1].row), "b.png,-1,-1,-1,-1.0,,no-circle,no-circle,unchecked\n");
    // Its rows have no warnings column to fill.
    EXPECT_FALSE(inspect::readSummary(
        "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason\n"
        "a.png,1,599,1,34.5,,ok,ok,grainy\n",
        rows, problem));
}

// The third row has a position but ends inside its fields with no line end. It is left out and the
// read still succeeds, with the two whole rows in file order, 3 before 1: the reader does not sort
// them, nor does it object to a.png coming twice.
TEST(Summary, PartialRowsComeInTheOrderTheyFinishedAndAPositionIsANumberFromOne) {
    const std::string row = "a.png,-1,-1,-1,-1.0,,no-circle,no-circle,\n";
    std::vector<inspect::ReadRow> rows;
    std::string problem;
    // Out of order, one path twice, the last row cut short by a kill.
    ASSERT_TRUE(inspect::readSummary(inspect::partialHeader() + "3," + row + "1," + row + "2,a.png,-1", rows, problem))
        << problem;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].position, 3u);
    EXPECT_EQ(rows[1].position, 1u);
    // The row after the position is a good one, so only the position can be the cause. The message
    // asked for differs from the one for a bad row, which tells the two checks apart.
    for (const char* position : {"0", "x", "", "-1", "1.5"}) {
        EXPECT_FALSE(inspect::readSummary(inspect::partialHeader() + position + "," + row, rows, problem)) << position;
        EXPECT_NE(problem.find("row 1 has no input position"), std::string::npos) << problem;
    }
    // A header cut short: a start that was interrupted, no rows.
    EXPECT_TRUE(inspect::readSummary(inspect::partialHeader().substr(0, 15), rows, problem));
    // The same vector held two rows after the first read, so this also shows that nothing is left
    // over from earlier reads.
    EXPECT_TRUE(rows.empty());
}

// What a row must list of the photograph's outputs, by its reasons: a row
// short of one had a write fail (its frame, which the library does not check).
struct OutputsCase : testing_support::NamedCase {
    // The reasons of the two calls decide which files are due, and saveFrame adds the frame where
    // a photograph would otherwise not get one.
    inspect::Reason findcircles, score;
    std::vector<std::string> written;
    bool saveFrame;
    bool listsEvery;
};

using R = inspect::Reason;
// These must stay above outputsCases: objects at namespace scope are initialised in the order they
// stand in the file, and the table copies these strings.
const std::string closeUp = "1-a-closeup.png", frame = "1-a-frame.png", score = "1-a-score.png";

// A completed call is owed its own square. The frame is due without asking after noCircle or
// squareOutside, but only with saveFrame when the score completed: the two retry cases differ in
// this. Unreadable and crashed are owed nothing, even with saveFrame, so their empty lists are
// complete.
const OutputsCase outputsCases[] = {
    {{"succeeded"}, R::completed, R::completed, {closeUp, score}, false, true},
    {{"succeededWithoutItsFrame"}, R::completed, R::completed, {closeUp, score}, true, false},
    {{"succeededWithoutItsScoreSquare"}, R::completed, R::completed, {closeUp}, false, false},
    {{"noCircleWithItsFrame"}, R::noCircle, R::noCircle, {frame}, false, true},
    {{"noCircleWithoutItsFrame"}, R::noCircle, R::noCircle, {}, false, false},
    {{"squareOutsideWithoutItsFrame"}, R::squareOutside, R::squareOutside, {}, false, false},
    {{"retryFailedNoFrameAsked"}, R::retryRejected, R::completed, {score}, false, true},
    {{"retryFailedItsFrameAskedAndMissing"}, R::retryNoCircle, R::completed, {score}, true, false},
    {{"unreadable"}, R::unreadable, R::unreadable, {}, true, true},
    {{"crashed"}, R::crashed, R::crashed, {}, true, true},
};

class RowOutputs : public ::testing::TestWithParam<OutputsCase> {};

TEST_P(RowOutputs, AreThoseItsReasonsSayWereWritten) {
    inspect::SummaryRow row;
    row.findcirclesReason = GetParam().findcircles;
    row.scoreReason = GetParam().score;
    row.written = GetParam().written;
    // The table holds file names typed out by hand. If outputNames formed others, cases that
    // expect false would pass for the wrong reason, so the test stops here first.
    const inspect::OutputNames names = inspect::outputNames("a.png", 0, 1);
    ASSERT_EQ(names.closeUp, closeUp);
    EXPECT_EQ(inspect::listsEveryOutput(row, names, GetParam().saveFrame), GetParam().listsEvery);
}

INSTANTIATE_TEST_SUITE_P(Summary, RowOutputs, ::testing::ValuesIn(outputsCases), testing_support::CaseName());

TEST(Summary, ReleaseOneZerosRowsAreReadWithTheirReasonsLeftOpen) {
    std::vector<inspect::ReadRow> rows;
    std::string problem;
    ASSERT_TRUE(inspect::readSummary("photo,findcircles_status,radius,score_status,score,written\n"
                                     "a.png,1,599,1,34.5,\n"
                                     "b.png,-1,-1,-1,-1.0,\n",
                                     rows, problem))
        << problem;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].reasonsRead);
    EXPECT_EQ(rows[0].row.findcirclesReason, inspect::Reason::completed);
    EXPECT_EQ(rows[1].row.findcirclesReason, inspect::Reason::unreadable);
    // A 1.0 summary has no reason columns to hold the new codes.
    EXPECT_FALSE(inspect::readSummary("photo,findcircles_status,radius,score_status,score,written\n"
                                      "b.png,-1,-1,-1,-1.0,,crashed,crashed\n",
                                      rows, problem));
}

}  // namespace
