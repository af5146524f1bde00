// quenlar-inspect batch as an operator runs it: photograph lists, the captions of
// the close-ups, an earlier run's summary, progress, and a folder it cannot make.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using testing_support::csvRows;
using testing_support::fileExists;
using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::quenlar;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::smallDiscPhotograph;
using testing_support::treeOf;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// Counts the line ends, not the pieces of text between them, so a last line without its '\n' is
// not counted: "a\nb" gives 1 and an empty text gives 0. The tests that expect 1 therefore ask for
// one line that is also properly ended.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- photograph lists -------------------------------------------------------------

TEST(Batch, TakesArgumentsAndListsInCommandLineOrder) {
    const ScratchFolder scratch(false);
    fs::create_directories("in");
    saveImage("in/x y.png", smallDiscPhotograph(1));  // a path with a space in it
    saveImage("a.png", smallDiscPhotograph(2));
    writeFile("broken.png", "these bytes are no photograph");
    // A UTF-8 byte-order mark before the first path is not part of it, blank
    // lines and lines of blanks are skipped, CR LF line ends taken, the last
    // line needs no line end.
    writeFile("first.txt", "\xEF\xBB\xBFin/x y.png\n\n \t \r\nmissing.png\r\nbroken.png");
    // The text stands for what the operator pipes in, and it is read where the list name "-"
    // stands. Its blank first line must be skipped as in a list file, which leaves a.png as its
    // one photograph.
    testing_support::ProgramInput input;
    input.standardInput = "\na.png\n";

    // gone.png stands between the two lists on purpose. The rows must follow the order a.png, the
    // three paths of first.txt, gone.png, then the a.png from standard input, so a list is
    // expanded where it stands and not gathered before or after the plain arguments.
    const ProgramRun run = inspect(
        {"batch", "a.png", "--list", "first.txt", "gone.png", "--list", "-", "--out", "out", "--jobs", "2"}, input);
    EXPECT_EQ(run.exitCode, 1) << run.err;  // some photographs fail, the batch goes on
    const auto rows = csvRows(readFile("out/summary.csv"));
    // a.png is named twice, once as an argument and once on standard input, and is expected twice:
    // a repeated photograph keeps a row for each mention. In the second text 1 is a success and -1
    // a photograph that could not be read.
    const std::vector<std::pair<std::string, std::string>> expected{
        // photo, "findcircles_status score_status"
        {"a.png", "1 1"},        {"in/x y.png", "1 1"}, {"missing.png", "-1 -1"},
        {"broken.png", "-1 -1"}, {"gone.png", "-1 -1"}, {"a.png", "1 1"},
    };
    // The extra row is the heading. This has to be an ASSERT, because the loop below reads rows[i
    // + 1] and would run past the end of a shorter summary.
    ASSERT_EQ(rows.size(), expected.size() + 1) << readFile("out/summary.csv");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i + 1][0], expected[i].first);
        // Joins column 1, findcircles_status, and column 3, score_status, into the form of the
        // table, so "-1 -1" says that both calls failed on the photograph.
        EXPECT_EQ(rows[i + 1][1] + " " + rows[i + 1][3], expected[i].second);
    }
    // Output names start with the place in the whole batch, counted from 1, then the file name
    // without folder and extension. in/x y.png is the second photograph, hence 2-x y, and its
    // space is kept.
    EXPECT_TRUE(fileExists("out/2-x y-closeup.png"));

    // A list may be all there is, and may be empty.
    writeFile("empty.txt", "\n\n");
    // A batch of nothing is no failure: it exits with 0, says on stderr that the list was empty,
    // starts no worker, and still writes a summary that holds the heading alone.
    const ProgramRun empty = inspect({"batch", "--list", "empty.txt", "--out", "none"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_NE(empty.err.find("batch: the list empty.txt holds no photograph\n"), std::string::npos) << empty.err;
    EXPECT_NE(empty.err.find("batch budget: no worker process"), std::string::npos) << empty.err;
    EXPECT_EQ(readFile("none/summary.csv"),
              "photo,findcircles_status,radius,score_status,score,written,findcircles_reason,score_reason,warnings\n");
}

// ---- captions ---------------------------------------------------------------------

struct CaptionCase : testing_support::NamedCase {
    // Added after the photographs and --out on the command line; an empty list leaves both
    // captions at their defaults.
    std::vector<std::string> options;
    // The captions each photograph's close-up must carry: a.png, then in/x y.png.
    std::vector<std::pair<std::string, std::string>> captions;
};

// Doubled braces stand for one brace of the text. "{{{index}}}" is read as "{{", "{index}", "}}"
// and gives {1} for the first photograph; "{stem}}}" is "{stem}" and "}}" and gives a}. An empty
// --caption1 means no text, not the default index.
const CaptionCase captionCases[] = {
    {{"defaultsAreIndexAndName"}, {}, {{"1", "a.png"}, {"2", "x y.png"}}},
    {{"templates"}, {"--caption1", "{{{index}}}", "--caption2", "{stem}}}"}, {{"{1}", "a}"}, {"{2}", "x y}"}}},
    {{"fixedTextAndEmpty"}, {"--caption1", "", "--caption2", "line 4"}, {{"", "line 4"}, {"", "line 4"}}},
    {{"everyPlaceholder"},
     {"--caption1", "#{index}", "--caption2", "{stem}|{name}"},
     {{"#1", "a|a.png"}, {"#2", "x y|x y.png"}}},
};

class Captions : public ::testing::TestWithParam<CaptionCase> {};

// No caption is read back from the picture. The test asks the library for the same close-up with
// the expected captions and compares the two files byte for byte, so a wrong caption, place or
// font shows as a difference.
TEST_P(Captions, AreDrawnOnEveryCloseUpAsTheLibraryDrawsThem) {
    const ScratchFolder scratch(false);
    fs::create_directories("in");
    // The order here fixes the index of each photograph: a.png is 1 and x y.png is 2. The expected
    // captions and the names in closeUps below are listed in the same order and have to change
    // with it.
    const std::vector<std::string> photos{saveImage("a.png", smallDiscPhotograph(2)),
                                          saveImage("in/x y.png", smallDiscPhotograph(1))};
    std::vector<std::string> args{"batch", photos[0], photos[1], "--out", "out"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const ProgramRun run = inspect(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const char* closeUps[] = {"out/1-a-closeup.png", "out/2-x y-closeup.png"};
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i]);
        // Binds references into the parameter, which outlives the loop, so the c_str() pointers
        // handed to the library stay valid during the call.
        const auto& [caption1, caption2] = GetParam().captions[i];
        // The numbers are what a batch without crop options uses: no saved frame, crop offsets 0
        // and 0, half size 500. direct.png is written anew for each photograph, so it has to be
        // compared before the next turn of the loop.
        const InspectionResult direct =
            quenlar().findcircles(photos[i].c_str(), nullptr, nullptr, "direct.png", "frame.png", 0, caption1.c_str(),
                                  caption2.c_str(), 0, 0, 500);
        // Without a success here direct.png could be absent or still be that of the photograph
        // before, and the comparison below would say nothing about captions.
        ASSERT_EQ(direct.status, 1);
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, so that a failure names the file
        // instead of printing the bytes of two PNG files.
        EXPECT_TRUE(readFile(closeUps[i]) == readFile("direct.png")) << closeUps[i] << " has other captions";
    }
}

INSTANTIATE_TEST_SUITE_P(Batch, Captions, ::testing::ValuesIn(captionCases), testing_support::CaseName());

// A default caption too wide for the close-up is shortened in the middle to end
// inside it; a template of the operator's own is drawn as written.
TEST(Batch, DefaultCaptionsAreShortenedInTheMiddleToFitTheCloseUp) {
    const ScratchFolder scratch(false);
    const std::string photo = saveImage("13-large-r760-of-line-3.png", smallDiscPhotograph(2));
    // Measures a caption in pixels with OpenCV's own text metrics, at font, scale 0.8 and
    // thickness 2. The baseline is an output that getTextSize fills in; only the width is of use
    // here.
    const auto drawnWidth = [](const std::string& caption) {
        int baseline = 0;
        return cv::getTextSize(caption, cv::FONT_HERSHEY_SIMPLEX, 0.8, 2, &baseline).width;
    };
    // Six characters from the front, "13-lar", three dots, and six from the end, "-3.png". The
    // file name's 27 characters become 15, and the end that tells one photograph of a series from
    // the next survives.
    const std::string fitted = "13-lar...-3.png";
    // These two checks prove the example before the program is run: the whole name is wider than
    // the 215 pixels there are, and the shortened one is not. Should the font metrics change, the
    // test stops here and not at a puzzling difference between pictures.
    ASSERT_GT(drawnWidth(photo), 1000 - 785);
    ASSERT_LE(drawnWidth(fitted), 1000 - 785);
    const struct {
        std::vector<std::string> options;
        // The caption the library is asked to draw for the comparison. The second row gives the
        // name without its extension in full, since a template from the command line is not
        // shortened.
        std::string caption2;
    } rows[] = {{{}, fitted}, {{"--caption2", "{stem}"}, "13-large-r760-of-line-3"}};
    for (const auto& row : rows) {
        // Both rows write into the same folder, so the second finds the summary of the first.
        // Without --force it would be refused with exit code 2.
        std::vector<std::string> args{"batch", photo, "--out", "out", "--force"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const ProgramRun run = inspect(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const InspectionResult direct = quenlar().findcircles(photo.c_str(), nullptr, nullptr, "direct.png",
                                                              "frame.png", 0, "1", row.caption2.c_str(), 0, 0, 500);
        ASSERT_EQ(direct.status, 1);
        EXPECT_TRUE(readFile("out/1-13-large-r760-of-line-3-closeup.png") == readFile("direct.png"))
            << "not captioned " << row.caption2;
    }
}

// ---- an earlier run in the output folder ---------------------------------------------

struct FileState {
    // The content and the time of last change are kept together because either alone can miss
    // something: a file written again with the same bytes differs only in its time.
    std::string bytes;
    long long modified;
    bool operator==(const FileState& o) const { return bytes == o.bytes && modified == o.modified; }
};

// Reads the content and the time stamp one after the other, so it is to be called only while no
// batch is writing the file.
FileState stateOf(const std::string& path) { return {readFile(path), testing_support::fileStamp(path).modified}; }

// Makes one finished batch, then tries to run over it in several ways. The refused runs must leave
// the summary and the close-up as they were; only --force at the end may replace them.
TEST(Batch, AnEarlierSummaryIsNeitherOverwrittenSilentlyNorResumedByAnotherBatch) {
    const ScratchFolder scratch(false);
    saveImage("a.png", smallDiscPhotograph(2));
    saveImage("b.png", smallDiscPhotograph(3));
    const std::vector<std::string> batch{"batch", "a.png", "--out", "out"};
    ASSERT_EQ(inspect(batch).exitCode, 0);
    // Taken once, before the refused runs, so that each of them is measured against the first
    // batch and not against what the run before it left.
    const FileState summary = stateOf("out/summary.csv");
    const FileState closeUp = stateOf("out/1-a-closeup.png");

    struct Refusal {
        std::vector<std::string> extra;
        const char* message;
    };
    // The first row repeats the very same batch without saying what to do with the earlier one.
    // The others ask to resume with one thing changed, and the message has to name that thing. In
    // the second row b.png follows --resume and so becomes a second photograph.
    const Refusal refusals[] = {
        {{}, "out/summary.csv is there from an earlier run: --resume finishes that batch, --force starts it again"},
        {{"--resume", "b.png"}, "--resume: out/summary.manifest is of another batch (it differs in the photographs)"},
        {{"--resume", "--caption1", "{name}"}, "(it differs in --caption1)"},
        {{"--resume", "--crop-y", "2"}, "(it differs in --crop-y)"},
        {{"--resume", "--save-frame"}, "(it differs in --save-frame)"},
    };
    // The rows share one output folder. That works because a refusal changes nothing, so each row
    // meets the same finished batch as the first.
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> args = batch;
        args.insert(args.end(), refusal.extra.begin(), refusal.extra.end());
        SCOPED_TRACE(refusal.message);
        const ProgramRun run = inspect(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
        // One line means the refusal comes before the budget and progress lines are printed, thus
        // before any work has begun.
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_EQ(run.out, "");
        // Equal bytes and an equal time stamp: the summary was not even rewritten with the same
        // content.
        EXPECT_TRUE(stateOf("out/summary.csv") == summary);
        EXPECT_TRUE(stateOf("out/1-a-closeup.png") == closeUp);
    }

    // A summary still being written counts as an earlier run too.
    fs::rename("out/summary.csv", "out/summary.csv.partial");
    // After the renaming there is no summary.csv any more, only the partial one. A check for the
    // finished summary alone would let this batch start and lose the rows already written.
    const ProgramRun interrupted = inspect(batch);
    EXPECT_EQ(interrupted.exitCode, 2);
    EXPECT_NE(interrupted.err.find("out/summary.csv.partial is there from an earlier run"), std::string::npos)
        << interrupted.err;

    // --force starts again: new captions on the close-up, no earlier summary left.
    std::vector<std::string> again = batch;
    // The caption differs from that of the first batch, which --resume would refuse. --force takes
    // it, as nothing of the earlier batch is carried on.
    again.insert(again.end(), {"--force", "--caption1", "again"});
    const ProgramRun forced = inspect(again);
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_FALSE(fileExists("out/summary.csv.partial"));
    // Captions are no column of the summary, so a batch with other captions must give the same
    // text. That the work was really done again shows in the close-up, whose bytes have to differ.
    EXPECT_EQ(readFile("out/summary.csv"), summary.bytes);  // the same rows
    EXPECT_FALSE(readFile("out/1-a-closeup.png") == closeUp.bytes);
}

// ---- progress ---------------------------------------------------------------------

// Photographs that are not there: rows at once, so the batch takes no time.
std::vector<std::string> quickBatch(std::size_t photos) {
    // Options stand before the photographs here, and callers may still append more options at the
    // end, because the program takes them in either place. Each name carries its number,
    // missing-0.png, missing-1.png and so on, so that messages can be told apart.
    std::vector<std::string> args{"batch", "--out", "out"};
    for (std::size_t i = 0; i < photos; ++i) args.push_back("missing-" + std::to_string(i) + ".png");
    return args;
}

TEST(Batch, ProgressInALogIsALineEveryFewSecondsNotOnePerPhotograph) {
    const ScratchFolder scratch(false);
    const ProgramRun run = inspect(quickBatch(8));
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> lines;
    // Walks the text line by line; the search for '\n' both finds the end and stops the loop, so
    // text after the last line end is left out.
    for (std::size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.err.substr(start, end - start);
        // Keeps the progress lines and the totals. Messages that start with "quenlar-inspect: "
        // and the line "batch budget: " do not begin with "batch: " and fall away.
        if (line.rfind("batch: ", 0) == 0) lines.push_back(line);
    }
    // Two lines for eight photographs: one count when all are through, and the totals. A line for
    // each photograph would make nine.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    // rfind with position 0 can match only at the very start, so the comparison with 0 asks
    // whether the line begins with this text.
    EXPECT_EQ(lines[0].rfind("batch: 8/8 photographs, 8 failed, ", 0), 0u) << lines[0];
    // With 8 of 8 done no time can remain, whatever the speed of the machine, so this part of the
    // line can be checked exactly.
    EXPECT_NE(lines[0].find(", 0s left"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("batch: done: 8 photographs, 0 succeeded, 8 failed in ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("; summary out/summary.csv"), std::string::npos) << lines[1];
}

// The pieces of what a terminal was sent, split at carriage returns and line ends.
std::vector<std::string> terminalPieces(const std::string& err) {
    // Each separator ends a piece, so "a\rb\n" gives "a", "b" and an empty last piece, and "\r\n"
    // puts an empty piece between its two characters. Callers look for text inside the pieces and
    // do not count them.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = err.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
        pieces.push_back(err.substr(start, end - start));
    }
    // What follows the last separator is kept even when it is empty, so a progress line that was
    // never ended is checked as well.
    pieces.push_back(err.substr(start));
    return pieces;
}

struct TerminalCase : testing_support::NamedCase {
    unsigned short columns;  // 0: the terminal does not say
    std::size_t widest;      // the longest a progress line may be
};

// The last column is left free: 40 columns allow 39 characters. A width of 0 is treated as 80
// columns, so 79 is the limit.
const TerminalCase terminalCases[] = {
    {{"unknownWidth"}, 0, 79},
    {{"narrow"}, 40, 39},
    {{"tiny"}, 20, 19},
    {{"wide"}, 160, 159},
};

class ProgressOnATerminal : public ::testing::TestWithParam<TerminalCase> {};

// Looks at the raw bytes sent to the terminal in two passes: first at the character in front of
// each "batch: ", to see where the line was drawn, then at the pieces between separators, to see
// how long each is and whether the messages are whole.
TEST_P(ProgressOnATerminal, IsOneLineInPlaceNoWiderThanTheTerminalWithBadFilesAboveIt) {
    const ScratchFolder scratch(false);
    testing_support::ProgramInput terminal;
    terminal.stderrOnTerminal = true;
    terminal.terminalColumns = GetParam().columns;
    const ProgramRun run = inspect(quickBatch(8), terminal);
    EXPECT_EQ(run.exitCode, 1);
    const std::string& err = run.err;
    // Every progress line begins with a carriage return, on the line before; only
    // the totals at the end stand on a line of their own.
    std::size_t progressLines = 0;
    for (std::size_t at = err.find("batch: "); at != std::string::npos; at = err.find("batch: ", at + 1)) {
        // Checked before err[at - 1] is read below: a line at the very start would have no
        // character in front of it.
        ASSERT_GT(at, 0u);
        // 12 is the length of "batch: done:". The totals are told from progress by that one word
        // and must start on a fresh line, not overwrite the last progress line.
        if (err.compare(at, 12, "batch: done:") == 0) {
            EXPECT_EQ(err[at - 1], '\n') << err;
        } else if (at < 17 || err.compare(at - 17, 17, "quenlar-inspect: ") != 0) {
            EXPECT_EQ(err[at - 1], '\r') << err;
            ++progressLines;
        }
    }
    // Without this the loop would pass for a program that shows no progress at all.
    EXPECT_GE(progressLines, 1u);
    std::size_t badFileLines = 0;
    for (const std::string& piece : terminalPieces(err)) {
        // The totals are left out of the width check: they stay on the screen as a line of their
        // own and are not redrawn in place, so wrapping does them no harm.
        if (piece.rfind("batch: ", 0) == 0 && piece.rfind("batch: done:", 0) != 0) {
            EXPECT_LE(piece.size(), GetParam().widest) << piece;
        }
        // Each photograph that cannot be read has a line of its own, whole.
        if (piece.find("cannot read") != std::string::npos) {
            ++badFileLines;
            // The start and the end of the message are both looked for in the same piece. A
            // message cut to the width of the terminal would lose its end, and one drawn behind a
            // progress line would not start the piece.
            EXPECT_EQ(piece.rfind("quenlar-inspect: batch: cannot read 'missing-", 0), 0u) << piece;
            EXPECT_NE(piece.find(".png': no such file"), std::string::npos) << piece;
        }
    }
    EXPECT_EQ(badFileLines, 8u) << err;
    EXPECT_NE(err.find("batch: done: 8 photographs"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressOnATerminal, ::testing::ValuesIn(terminalCases), testing_support::CaseName());

TEST(Batch, OneLineForEachPhotographThatCannotBeReadUpToTwentyThenACount) {
    const ScratchFolder scratch(false);
    // 23 is three above the limit of twenty, so both parts show: twenty messages with a name, and
    // one line that counts the remaining 3.
    const ProgramRun run = inspect(quickBatch(23));
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> named;
    std::vector<std::string> counts;
    for (const std::string& line : terminalPieces(run.err)) {
        if (line.rfind("quenlar-inspect: batch: cannot read '", 0) == 0) named.push_back(line);
        if (line.find(" that cannot be read or written") != std::string::npos) counts.push_back(line);
    }
    ASSERT_EQ(named.size(), 20u) << run.err;
    for (const std::string& line : named) {
        EXPECT_NE(line.find(".png': no such file"), std::string::npos) << line;
        // Each line may occur once only. Twenty lines alone would not show that, as one photograph
        // reported twenty times would give the same number.
        EXPECT_EQ(std::count(named.begin(), named.end(), line), 1) << line;
    }
    ASSERT_EQ(counts.size(), 1u) << run.err;
    EXPECT_EQ(counts[0], "quenlar-inspect: batch: 3 more photographs that cannot be read or written; the summary "
                         "names each with its reason");
}

TEST(Batch, ABatchOfOnePhotographSaysSo) {
    const ScratchFolder scratch(false);
    const ProgramRun run = inspect(quickBatch(1));
    // With one photograph the noun loses its s in the running count as well as in the totals; the
    // comma after it makes sure that no s is there.
    EXPECT_NE(run.err.find("batch: 1/1 photograph, 1 failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("batch: done: 1 photograph, 0 succeeded, 1 failed"), std::string::npos) << run.err;
}

// OpenCV warns of every photograph it cannot read; on both paths the program
// lets only its errors through, unless the operator asks for OpenCV's warnings.
struct OpenCvLogCase : testing_support::NamedCase {
    // Chooses the path: without an option the batch decodes each photograph once itself, with
    // --via-exports it calls the library's exports.
    std::vector<std::string> options;
    std::vector<std::string> environment;
    // Whether a warning is to be expected. Both answers are tested, so a program that silences
    // OpenCV even when asked to speak fails too.
    bool warningShown;
};

const OpenCvLogCase openCvLogCases[] = {
    {{"oneDecode"}, {}, {}, false},
    {{"viaExports"}, {"--via-exports"}, {}, false},
    {{"askedFor"}, {"--via-exports"}, {"OPENCV_LOG_LEVEL=WARNING"}, true},
};

class OpenCvLog : public ::testing::TestWithParam<OpenCvLogCase> {};

TEST_P(OpenCvLog, StaysOutOfTheProgressOfABatchWithMissingPhotographs) {
    const ScratchFolder scratch(false);
    std::vector<std::string> args = quickBatch(2);
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const ProgramRun run = inspect(args, testing_support::ProgramInput(GetParam().environment));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // "[ WARN" is how OpenCV begins a warning line. The two sides are booleans, so the row decides
    // whether the text must be there or must not.
    EXPECT_EQ(run.err.find("[ WARN") != std::string::npos, GetParam().warningShown) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Batch, OpenCvLog, ::testing::ValuesIn(openCvLogCases), testing_support::CaseName());

// OpenCV writes its INFO and DEBUG lines to standard output, in the workers
// and in the batch: at any level the rows, the files and the one result line
// are those of the batch without it.
struct OpenCvLevelCase : testing_support::NamedCase {
    // Becomes the value of OPENCV_LOG_LEVEL for the second run only; the first run gives the
    // output to compare with.
    const char* level;
    std::vector<std::string> options;
};

const OpenCvLevelCase openCvLevelCases[] = {
    {{"info"}, "INFO", {}},       {{"infoViaExports"}, "INFO", {"--via-exports"}},
    {{"debug"}, "DEBUG", {}},     {{"debugViaExports"}, "DEBUG", {"--via-exports"}},
    {{"verbose"}, "VERBOSE", {}},
};

class OpenCvLevel : public ::testing::TestWithParam<OpenCvLevelCase> {};

TEST_P(OpenCvLevel, LeavesTheRowsTheFilesAndTheResultLineAsTheyAre) {
    const ScratchFolder scratch(false);
    saveImage("disc.png", smallDiscPhotograph(1));
    writeFile("broken.png", "these bytes are no photograph");
    // Builds the same command line for both runs, with nothing but the output folder changed, so
    // that any other difference comes from the log level.
    auto into = [&](const std::string& out) {
        std::vector<std::string> args{"batch", "disc.png", "broken.png", "--out", out, "--jobs", "2", "--save-frame"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        return args;
    };
    const ProgramRun plain = inspect(into("plain"));
    // The exit code is 1 and not 0 because broken.png cannot be decoded. It is there so that the
    // way of a failed photograph runs under logging too.
    ASSERT_EQ(plain.exitCode, 1) << plain.err;
    const ProgramRun logged =
        inspect(into("logged"), testing_support::ProgramInput({std::string("OPENCV_LOG_LEVEL=") + GetParam().level}));
    EXPECT_EQ(logged.exitCode, 1) << logged.err;
    EXPECT_EQ(readFile("logged/summary.csv"), readFile("plain/summary.csv"));
    EXPECT_EQ(testing_support::treeDifferences("logged", "plain", {"report.html"}), std::vector<std::string>{});
    std::string expected = plain.out;
    // The result line names its files by folder, so the folder's name is exchanged before
    // comparing. The loop ends because "logged/" does not contain "plain/"; 6 is the length of the
    // text replaced.
    for (std::size_t at; (at = expected.find("plain/")) != std::string::npos;) expected.replace(at, 6, "logged/");
    EXPECT_EQ(logged.out, expected);
    // The equality above would also hold if both runs printed the same extra lines. Counting the
    // lines excludes that.
    EXPECT_EQ(lineCount(logged.out), 1u) << logged.out;
}

INSTANTIATE_TEST_SUITE_P(Batch, OpenCvLevel, ::testing::ValuesIn(openCvLevelCases), testing_support::CaseName());

// ---- an output folder that cannot be made ---------------------------------------------

struct FolderCase : testing_support::NamedCase {
    std::string out;
    const char* message;
};

// The three ways differ in where the making fails: at the folder itself, at a parent that is a
// file, and at a name of 300 characters where Linux file systems commonly stop at 255. The last
// gives only the system's reason as message, as the full path would be unwieldy here.
const FolderCase folderCases[] = {
    {{"fileInTheWay"}, "blocker", "cannot make the folder blocker: a file of that name is in the way"},
    {{"underAFile"}, "blocker/sub", "cannot make the folder blocker/sub: Not a directory"},
    // Two levels can be made, the third cannot: the two are taken away again.
    {{"nameTooLong"}, "new/newer/" + std::string(300, 'x'), "File name too long"},
};

class UnmakeableFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UnmakeableFolder, IsAUsageErrorThatLeavesNothingBehind) {
    const ScratchFolder scratch(false);
    writeFile("blocker", "a file");
    saveImage("a.png", smallDiscPhotograph(2));
    // Taken after blocker and a.png are written, so the comparison at the end covers just what the
    // run added, changed or took away.
    const auto before = treeOf(".");
    const ProgramRun run = inspect({"batch", "a.png", "--out", GetParam().out});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    // This catches the parent folders new and new/newer when they are left over after the third
    // level fails, and a blocker that was replaced by a folder.
    EXPECT_EQ(treeOf("."), before);
}

INSTANTIATE_TEST_SUITE_P(Batch, UnmakeableFolder, ::testing::ValuesIn(folderCases), testing_support::CaseName());

}  // namespace
