// quenlar-inspect, run as a separate program: usage errors, the records its jobs
// print against the records the library returns when called directly, and the
// batch summary.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using testing_support::csvRows;
using testing_support::drawPhotograph;
using testing_support::fileExists;
using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::quenlar;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::saveImage;
using testing_support::ScratchFolder;

namespace {

namespace fs = std::filesystem;

// Lists the names directly in the folder, without going into subfolders and in no fixed order. A
// subfolder is an entry too, so an output folder made by mistake is noticed.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// ---- usage errors -------------------------------------------------------------------

struct UsageCase : testing_support::NamedCase {
    std::vector<std::string> args;
    // A part of the line is enough: "got 0" is also found in a message that goes on with "got
    // 0.0".
    const char* message;  // text the one line on stderr must contain
};

// No photograph exists in the folder these run in, so each mistake has to be found from the
// command line, or from the list or folder it names. The limits are tested one step beyond:
// 2147483648 is the largest 32-bit integer plus 1, 1025 is one thread above the 1024 allowed, and
// 86400.5 half a second above a day.
const UsageCase usageCases[] = {
    {{"noSubcommand"}, {}, "missing subcommand"},
    {{"unknownSubcommand"}, {"inspect", "p.png"}, "unknown subcommand 'inspect'"},
    {{"unknownOption"},
     {"findcircles", "p.png", "--out", "c.png", "--frame", "f.png", "--colour", "red"},
     "findcircles: unknown option --colour"},
    {{"unknownShortOption"}, {"overlay", "-x", "p.png", "o.png"}, "overlay: unknown option -x"},
    {{"missingPhoto"}, {"score", "--out", "s.png"}, "score: missing argument PHOTO"},
    {{"missingOut"}, {"findcircles", "p.png", "--frame", "f.png"}, "findcircles: missing option --out"},
    {{"missingFrame"}, {"findcircles", "p.png", "--out", "c.png"}, "findcircles: missing option --frame"},
    {{"missingOverlayOut"}, {"overlay", "p.png"}, "overlay: missing argument OUT"},
    {{"missingBatchPhotos"}, {"batch", "--out", "d"}, "batch: missing argument PHOTO or --list FILE"},
    {{"extraArgument"}, {"sample", "a.png", "b.png"}, "sample: unexpected argument 'b.png'"},
    {{"valueMissingAtEnd"}, {"score", "p.png", "--out"}, "score: option --out needs a value"},
    {{"valueMissingBeforeOption"}, {"score", "p.png", "--out", "--number", "3"}, "score: option --out needs a value"},
    {{"flagWithValue"},
     {"findcircles", "p.png", "--out", "c.png", "--frame", "f.png", "--save-frame=1"},
     "findcircles: option --save-frame takes no value"},
    {{"wordForInteger"},
     {"score", "p.png", "--out", "s.png", "--crop-x", "12px"},
     "--crop-x: '12px' is not a whole number"},
    {{"fractionForInteger"},
     {"findcircles", "p.png", "--out", "c.png", "--frame", "f.png", "--half-size=2.5"},
     "--half-size: '2.5' is not a whole number"},
    {{"emptyInteger"}, {"score", "p.png", "--out", "s.png", "--number="}, "--number: '' is not a whole number"},
    {{"aboveInt32"},
     {"score", "p.png", "--out", "s.png", "--number", "2147483648"},
     "--number: '2147483648' does not fit in 32 bits"},
    {{"belowInt32"},
     {"score", "p.png", "--out", "s.png", "--crop-y", "-2147483649"},
     "--crop-y: '-2147483649' does not fit in 32 bits"},
    {{"beyondInt64"},
     {"sample", "o.png", "--seed", "99999999999999999999"},
     "--seed: '99999999999999999999' does not fit in 32 bits"},
    {{"wordForReal"}, {"sample", "o.png", "--blur", "soft"}, "--blur: 'soft' is not a number"},
    {{"infiniteReal"}, {"sample", "o.png", "--noise", "inf"}, "--noise: 'inf' is not a number"},
    {{"zeroRadius"}, {"sample", "o.png", "--radius", "0"}, "sample: --radius must be at least 1"},
    {{"negativeJobs"}, {"batch", "p.png", "--out", "d", "--jobs", "-2"}, "batch: --jobs must be at least 0"},
    // A batch's bad input: nothing is written, not even the output folder.
    {{"listMissing"}, {"batch", "p.png", "--list", "none.txt", "--out", "d"}, "batch: cannot read the list none.txt"},
    {{"listIsAFolder"}, {"batch", "--list", ".", "--out", "d"}, "batch: cannot read the list .: Is a directory"},
    {{"shardKNotBelowN"}, {"batch", "p.png", "--out", "d", "--shard", "3/3"}, "--shard: K in '3/3' must be below N"},
    {{"shardNZero"}, {"batch", "p.png", "--out", "d", "--shard", "0/0"}, "--shard: N in '0/0' must be at least 1"},
    {{"shardNegative"}, {"batch", "p.png", "--out", "d", "--shard=-1/2"}, "--shard: '-1/2' is not K/N"},
    {{"shardNoSlash"}, {"batch", "p.png", "--out", "d", "--shard", "2"}, "--shard: '2' is not K/N"},
    {{"shardWords"}, {"batch", "p.png", "--out", "d", "--shard", "one/two"}, "--shard: 'one/two' is not K/N"},
    {{"unknownPlaceholder"},
     {"batch", "p.png", "--out", "d", "--caption1", "{index} {file}"},
     "--caption1: unknown placeholder {file}"},
    {{"placeholderNotClosed"},
     {"batch", "p.png", "--out", "d", "--caption2", "{name"},
     "--caption2: '{' without its '}'"},
    {{"loneClosingBrace"}, {"batch", "p.png", "--out", "d", "--caption2", "a}b"}, "--caption2: a lone '}'"},
    {{"resumeAndForce"},
     {"batch", "p.png", "--out", "d", "--resume", "--force"},
     "batch: --resume and --force exclude each other"},
    {{"timeLimitZero"},
     {"batch", "p.png", "--out", "d", "--time-limit", "0"},
     "--time-limit: expected a positive number of seconds, got 0"},
    {{"timeLimitNegative"},
     {"batch", "p.png", "--out", "d", "--time-limit=-5"},
     "--time-limit: expected a positive number of seconds, got -5"},
    {{"timeLimitWords"},
     {"batch", "p.png", "--out", "d", "--time-limit", "ten"},
     "--time-limit: 'ten' is not a number"},
    {{"timeLimitAboveADay"},
     {"batch", "p.png", "--out", "d", "--time-limit", "1e10"},
     "--time-limit: at most 86400 seconds (a day), got 1e+10"},
    {{"timeLimitJustAboveADay"},
     {"batch", "p.png", "--out", "d", "--time-limit=86400.5"},
     "--time-limit: at most 86400 seconds (a day), got 86400.5"},
    {{"threadsZero"},
     {"batch", "p.png", "--out", "d", "--threads", "0"},
     "--threads: expected a positive number of threads, got 0"},
    {{"threadsNegative"},
     {"batch", "p.png", "--out", "d", "--threads=-2"},
     "--threads: expected a positive number of threads, got -2"},
    {{"threadsFraction"}, {"batch", "p.png", "--out", "d", "--threads", "1.5"}, "--threads: '1.5'"},
    {{"threadsAboveTheMost"},
     {"batch", "p.png", "--out", "d", "--threads", "1025"},
     "--threads: at most 1024 threads per worker, got 1025"},
    {{"threadsThatBrokeOpenCvsPool"},
     {"batch", "p.png", "--out", "d", "--threads", "8388607"},
     "--threads: at most 1024 threads per worker, got 8388607"},
    {{"mergeWithoutShards"}, {"merge", "out"}, "merge: missing argument SHARDDIR"},
    {{"mergeFolderMissing"}, {"merge", "out", "none"}, "merge: cannot read the folder none"},
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// One check for the whole table: exit code 2 sets a mistaken call apart from a job that ran and
// failed, which gives 1, and scripts can rely on stdout staying empty.
TEST_P(UsageErrors, ExitTwoWithOneLineNamingTheProblemAndDoNothing) {
    const ScratchFolder scratch(false);
    const ProgramRun run = inspect(GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // The message must start with the program's name, which tells its origin when several programs
    // write to one log.
    EXPECT_EQ(run.err.rfind("quenlar-inspect: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Shows that the command line is checked completely before the first output is made: many rows
    // name a valid output beside the mistaken option.
    EXPECT_TRUE(folderEntries(scratch.path()).empty()) << "a usage error wrote a file";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageErrors, ::testing::ValuesIn(usageCases), testing_support::CaseName());

// ---- help, and the first line of what a mistaken call prints ----------------------------

struct FirstLineCase : testing_support::NamedCase {
    std::vector<std::string> args;
    int exitCode;
    // Selects the stream that is examined; the other one has to be empty. Help that was asked for
    // can so be piped, while a mistake does not end up in the pipe.
    bool onStdout;          // help goes to stdout, errors to stderr
    std::string firstLine;  // exactly
};

// Names close to a known one get a suggestion, as --jbos does for --jobs, while 'inspect' is too
// far from any subcommand and gets none. An unknown option in front of -h wins over the help: the
// call exits with 2. The hint in brackets names the subcommand's own help once the subcommand is
// known.
const FirstLineCase firstLineCases[] = {
    {{"overviewShort"}, {"-h"}, 0, true, "usage: quenlar-inspect SUBCOMMAND [OPTIONS] ARGUMENTS..."},
    {{"overviewLong"}, {"--help"}, 0, true, "usage: quenlar-inspect SUBCOMMAND [OPTIONS] ARGUMENTS..."},
    {{"reasons"},
     {"--reasons"},
     0,
     true,
     "reasons (summary.csv's findcircles_reason and score_reason, explain's reason):"},
    {{"reasonsMistyped"},
     {"--reason"},
     2,
     false,
     "quenlar-inspect: unknown option --reason: did you mean --reasons? (see 'quenlar-inspect --help')"},
    {{"batchShort"}, {"batch", "-h"}, 0, true, "usage: quenlar-inspect batch --out DIR [OPTIONS] [PHOTO...]"},
    {{"batchLong"}, {"batch", "--help"}, 0, true, "usage: quenlar-inspect batch --out DIR [OPTIONS] [PHOTO...]"},
    {{"findcirclesShort"},
     {"findcircles", "-h"},
     0,
     true,
     "usage: quenlar-inspect findcircles --out CLOSEUP --frame FRAME [OPTIONS] PHOTO"},
    {{"overlayHasNoOptions"}, {"overlay", "-h"}, 0, true, "usage: quenlar-inspect overlay PHOTO OUT"},
    {{"mergeShort"}, {"merge", "-h"}, 0, true, "usage: quenlar-inspect merge [OPTIONS] OUTDIR SHARDDIR..."},
    {{"helpBeforeAMistake"},
     {"score", "--colour", "-h"},
     2,
     false,
     "quenlar-inspect: score: unknown option --colour (see 'quenlar-inspect score --help')"},
    {{"versionMistyped"},
     {"--verison"},
     2,
     false,
     "quenlar-inspect: unknown option --verison: did you mean --version? (see 'quenlar-inspect --help')"},
    {{"subcommandMistyped"},
     {"fincircles", "p.png"},
     2,
     false,
     "quenlar-inspect: unknown subcommand 'fincircles': did you mean findcircles? (see 'quenlar-inspect --help')"},
    {{"subcommandFarOff"},
     {"inspect", "p.png"},
     2,
     false,
     "quenlar-inspect: unknown subcommand 'inspect' (see 'quenlar-inspect --help')"},
    {{"optionMistyped"},
     {"batch", "--jbos", "4", "--out", "d", "p.png"},
     2,
     false,
     "quenlar-inspect: batch: unknown option --jbos: did you mean --jobs? (see 'quenlar-inspect batch --help')"},
    {{"optionWithValueMistyped"},
     {"findcircles", "p.png", "--out", "c.png", "--frmae=f.png"},
     2,
     false,
     "quenlar-inspect: findcircles: unknown option --frmae: did you mean --frame? (see 'quenlar-inspect "
     "findcircles --help')"},
    {{"helpMistyped"},
     {"explain", "--hepl"},
     2,
     false,
     "quenlar-inspect: explain: unknown option --hepl: did you mean --help? (see 'quenlar-inspect explain --help')"},
    // Checked before the batch says its budget or writes anything.
    {{"batchMistakeBeforeTheBudget"},
     {"batch", "p.png", "--out", "d", "--time-limit", "0"},
     2,
     false,
     "quenlar-inspect: batch: --time-limit: expected a positive number of seconds, got 0.0"},
};

class FirstLine : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLine, IsTheUsageOrTheMistakeWithTheNearestName) {
    const FirstLineCase& row = GetParam();
    const ScratchFolder scratch(false);
    const ProgramRun run = inspect(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode);
    const std::string& shown = row.onStdout ? run.out : run.err;
    // Cuts the text before its first line end. When there is none, find gives npos and substr
    // returns the whole text, so a single line without an end is compared too.
    EXPECT_EQ(shown.substr(0, shown.find('\n')), row.firstLine) << shown;
    // The stream that was not examined must be silent, so help brings no warning with it and a
    // mistake prints nothing on stdout.
    EXPECT_EQ(row.onStdout ? run.err : run.out, "");
}

INSTANTIATE_TEST_SUITE_P(CommandLine, FirstLine, ::testing::ValuesIn(firstLineCases), testing_support::CaseName());

// -h is a short help, --help the whole with examples, each line of either
// within 79 columns.
TEST(CommandLine, ShortHelpAndLongHelpWithExamplesFitEightyColumns) {
    // The list is written out here, so a new subcommand is tested only once its name is added.
    for (const char* sub : {"findcircles", "score", "overlay", "sample", "batch", "merge", "explain"}) {
        SCOPED_TRACE(sub);
        const ProgramRun brief = inspect({sub, "-h"});
        const ProgramRun full = inspect({sub, "--help"});
        EXPECT_EQ(brief.exitCode, 0);
        EXPECT_EQ(full.exitCode, 0);
        // The short help has to be really shorter. Together with the search for "examples:" below,
        // this notices when -h and --help print the same text.
        EXPECT_LT(brief.out.size(), full.out.size());
        EXPECT_EQ(brief.out.find("examples:"), std::string::npos) << brief.out;
        // The text begins and ends where it must: "examples:" on a line of its own, and directly
        // below it, indented by two spaces, a call of this very subcommand. An example copied from
        // another subcommand is not accepted.
        const std::size_t examples = full.out.find("\nexamples:\n  quenlar-inspect " + std::string(sub) + " ");
        EXPECT_NE(examples, std::string::npos) << full.out;
        for (const std::string* text : {&brief.out, &full.out}) {
            std::istringstream lines(*text);
            // 79 leaves the last of 80 columns free. The length is counted in bytes, so a
            // character outside ASCII would count more than once.
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
        }
    }
}

// ---- a library that cannot be loaded ---------------------------------------------------

TEST(CommandLine, LibraryThatCannotBeLoadedIsAUsageError) {
    const ScratchFolder scratch(false);
    saveImage("photo.png", testing_support::oneDiscPhotograph());
    // The same valid command is used for the three broken set-ups below, so the library is the one
    // thing that can be wrong.
    const std::vector<std::string> job{"score", "photo.png", "--out", "s.png"};

    // QUENLAR_LIBRARY names the library file to load. The message has to contain the path that was
    // tried, otherwise the operator could not tell which setting to correct.
    const ProgramRun missingFile = inspect(job, {{"QUENLAR_LIBRARY=" + scratch.file("none.so")}});
    EXPECT_EQ(missingFile.exitCode, 2);
    EXPECT_NE(missingFile.err.find("score: cannot load"), std::string::npos) << missingFile.err;
    EXPECT_NE(missingFile.err.find("none.so"), std::string::npos) << missingFile.err;

    // A library without the exports: Brinvale has only getStructTest11.
    const ProgramRun wrongLibrary = inspect(job, {{std::string("QUENLAR_LIBRARY=") + BRINVALE_LIBRARY_PATH}});
    EXPECT_EQ(wrongLibrary.exitCode, 2);
    EXPECT_NE(wrongLibrary.err.find("has no export findcircles"), std::string::npos) << wrongLibrary.err;

    // A copy of the program away from the build folder finds no libQuenlar.so by
    // name nor beside itself; sample needs no library and still works.
    const std::string copy = scratch.file("quenlar-inspect");
    // The program also looks for the library beside itself. Only a copy in a folder without the
    // library shows what happens when that search fails too.
    fs::copy_file(QUENLAR_INSPECT_PATH, copy);
    const ProgramRun alone = runProgram(copy, job, {{"LD_LIBRARY_PATH="}});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("score: cannot load libQuenlar.so"), std::string::npos) << alone.err;
    EXPECT_EQ(std::count(alone.err.begin(), alone.err.end(), '\n'), 1) << alone.err;
    // Run from the same copy, so it proves that the library is loaded when a job needs it and not
    // at program start.
    EXPECT_EQ(runProgram(copy, {"sample", "drawn.png", "--width", "64", "--height", "48", "--radius", "20"}).exitCode,
              0);

    // One check for all three failed runs, since each of them was told to write this file.
    EXPECT_FALSE(fileExists("s.png"));
    // The joined text is empty only if each of the three outputs is.
    EXPECT_EQ(missingFile.out + wrongLibrary.out + alone.out, "");
}

TEST(CommandLine, EverySubcommandHasHelpThatNeedsNoLibrary) {
    const ScratchFolder scratch(false);
    // Points to a file that does not exist, so any attempt to load the library before printing the
    // help would show as exit code 2.
    const std::string noLibrary = "QUENLAR_LIBRARY=" + scratch.file("none.so");
    const ProgramRun overview = inspect({"--help"}, {{noLibrary}});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* sub : {"findcircles", "score", "overlay", "sample", "batch", "merge"}) {
        SCOPED_TRACE(sub);
        // The two spaces in front and the one behind pick out the entry in the list of
        // subcommands, and not a mention of the word within a sentence.
        EXPECT_NE(overview.out.find(std::string("  ") + sub + " "), std::string::npos) << overview.out;
        const ProgramRun help = inspect({sub, "--help"}, {{noLibrary}});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: quenlar-inspect ") + sub + " ", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

// ---- jobs on drawn photographs -----------------------------------------------------------

struct PrintedRecord {
    // The fields stand in the order of the printed line. The status, score and radius are those of
    // the InspectionResult that the library returns, so the two can be compared field by field.
    int status;
    double score;
    int radius;
    // The file names from the list, in the order printed; it stays empty when the job wrote
    // nothing.
    std::vector<std::string> written;
    std::string reasonName;  // findcircles_reason or score_reason
    std::string reason;
};

// The one line a record job prints; fails the test when it has another form.
PrintedRecord parseRecordLine(const std::string& out) {
    // Built once and kept, as compiling a regular expression is slow. The second part needs the
    // raw string delimiter re, because the pattern contains )" and a plain raw string would end
    // there.
    static const std::regex form(
        R"(\{"status": (-?[0-9]+), "score": ([-+.eE0-9]+), "radius": (-?[0-9]+), "written": \[(.*)\], )"
        R"re("([a-z]+_reason)": "([a-z-]+)"\}\n)re");
    std::smatch match;
    PrintedRecord record{0, 0, 0, {}, {}, {}};
    // regex_match has to cover the whole output, the final line end included, so a second line or
    // stray text before the record fails here.
    if (!std::regex_match(out, match, form)) {
        // ASSERT and FAIL return without a value and cannot be used in a function that returns a
        // record. ADD_FAILURE marks the test as failed and the zero record is handed back, so the
        // caller's comparisons still run.
        ADD_FAILURE() << "not a record line: " << out;
        return record;
    }
    record.status = std::stoi(match[1]);
    // strtod gives the double nearest to the printed digits. If enough digits were printed, that
    // is exactly the number the program had, which lets the caller compare without a tolerance.
    record.score = std::strtod(match[2].str().c_str(), nullptr);
    record.radius = std::stoi(match[3]);
    record.reasonName = match[5];
    record.reason = match[6];
    static const std::regex item(R"re("([^"]*)")re");
    // A copy with a name of its own: the iterators below point into this string, so it has to live
    // as long as the loop.
    const std::string list = match[4];
    // Takes what stands between each pair of quotes, so file names used in these tests must hold
    // no quote themselves. An empty list gives no match and leaves written empty.
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it) {
        record.written.push_back((*it)[1]);
    }
    return record;
}

struct JobCase : testing_support::NamedCase {
    // The first argument is the subcommand. The test also builds the expected reason name from it,
    // score giving score_reason, so it must stay in front.
    std::vector<std::string> args;             // the command line, writing cli-* files
    // Kept as a function because the call must wait until the test has drawn its photographs in
    // the folder where it runs.
    std::function<InspectionResult()> direct;  // the same call on the library, writing lib-* files
    std::vector<std::string> written;          // the files the job writes, by their cli- names
    const char* reason;                        // the reason the line gives
};

// Each command line stands beside the library call it has to amount to. Options left out must
// equal the values written in the call, which fixes the defaults. The rows cover success, a
// photograph without a disc and a missing file, and use both spellings, "--out x" and "--out=x".
const JobCase jobCases[] = {
    {{"findcirclesEveryOption"},
     {"findcircles", "disc.png", "--out", "cli-closeup.png", "--frame", "cli-frame.png", "--save-frame", "--caption1",
      "Left, \"quoted\"", "--caption2", "Right", "--crop-x", "40", "--crop-y", "30", "--half-size", "300"},
     [] {
         // Each value differs from its default, so an option that is dropped or passed in the
         // wrong place changes the record or the picture. The quotes in the caption must reach the
         // library unchanged.
         return quenlar().findcircles("disc.png", nullptr, nullptr, "lib-closeup.png", "lib-frame.png", 1,
                                      "Left, \"quoted\"", "Right", 40, 30, 300);
     },
     {"cli-closeup.png", "cli-frame.png"},
     "ok"},
    {{"findcirclesDefaults"},
     {"findcircles", "disc.png", "--out", "cli-closeup.png", "--frame", "cli-frame.png"},
     [] {
         // The defaults of findcircles: no saved frame, two empty captions, crop offsets 0 and 0,
         // half size 500.
         return quenlar().findcircles("disc.png", nullptr, nullptr, "lib-closeup.png", "lib-frame.png", 0, "", "", 0, 0,
                                      500);
     },
     {"cli-closeup.png"},
     "ok"},
    {{"findcirclesNoDisc"},
     {"findcircles", "blank.png", "--out=cli-closeup.png", "--frame=cli-frame.png"},
     [] {
         // The frame is written although the flag is 0: when no circle is found the frame is what
         // the job leaves, and there is no close-up.
         return quenlar().findcircles("blank.png", nullptr, nullptr, "lib-closeup.png", "lib-frame.png", 0, "", "", 0,
                                      0, 500);
     },
     {"cli-frame.png"},
     "no-circle"},
    {{"findcirclesMissingPhoto"},
     {"findcircles", "missing.png", "--out", "cli-closeup.png", "--frame", "cli-frame.png", "--save-frame"},
     [] {
         // Even with the flag set no frame is expected, since there is no picture to save.
         return quenlar().findcircles("missing.png", nullptr, nullptr, "lib-closeup.png", "lib-frame.png", 1, "", "", 0,
                                      0, 500);
     },
     {},
     "unreadable"},
    {{"scoreEveryOption"},
     {"score", "disc.png", "--out", "cli-score.png", "--number", "-2147483648", "--crop-x", "25", "--crop-y", "15"},
     [] { return quenlar().getscore("disc.png", nullptr, nullptr, "lib-score.png", INT32_MIN, 25, 15); },
     {"cli-score.png"},
     "ok"},
    {{"scoreDefaults"},
     {"score", "disc.png", "--out", "cli-score.png"},
     [] { return quenlar().getscore("disc.png", nullptr, nullptr, "lib-score.png", 0, 0, 0); },
     {"cli-score.png"},
     "ok"},
    {{"scoreNoDisc"},
     {"score", "blank.png", "--out", "cli-score.png"},
     [] { return quenlar().getscore("blank.png", nullptr, nullptr, "lib-score.png", 0, 0, 0); },
     {},
     "no-circle"},
};

class Jobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(Jobs, PrintTheRecordTheLibraryReturnsAndWriteTheSameFiles) {
    const ScratchFolder scratch(false);
    saveImage("disc.png", testing_support::oneDiscPhotograph());
    saveImage("blank.png", testing_support::emptyPhotograph());

    // The library runs first, in this process, and the program afterwards on the same photographs.
    // The prefixes lib- and cli- keep them from overwriting each other's files.
    const InspectionResult expected = GetParam().direct();
    const ProgramRun run = inspect(GetParam().args);
    const PrintedRecord printed = parseRecordLine(run.out);

    EXPECT_EQ(printed.status, expected.status);
    EXPECT_EQ(printed.score, expected.score);  // printed to the last bit
    EXPECT_EQ(printed.radius, expected.radius);
    // Only status 1 counts as success. Any other status, no circle as well as an unreadable file,
    // becomes exit code 1; 2 is left for mistakes on the command line.
    EXPECT_EQ(run.exitCode, expected.status == 1 ? 0 : 1) << run.err;
    EXPECT_EQ(printed.written, GetParam().written);
    EXPECT_EQ(printed.reasonName, GetParam().args[0] + "_reason");
    EXPECT_EQ(printed.reason, GetParam().reason);
    // All three names are looked at for every job, also those it should not write. A file made by
    // only one of the two sides is found this way.
    for (const char* name : {"closeup", "frame", "score"}) {
        const std::string mine = std::string("cli-") + name + ".png";
        const std::string library = std::string("lib-") + name + ".png";
        EXPECT_EQ(fileExists(mine), fileExists(library)) << mine;
        EXPECT_TRUE(readFile(mine) == readFile(library)) << mine << " differs from " << library;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Jobs, ::testing::ValuesIn(jobCases), testing_support::CaseName());

TEST(CommandLine, RecordLineHasItsDocumentedForm) {
    const ScratchFolder scratch(false);
    const ProgramRun run = inspect({"findcircles", "missing.png", "--out", "c.png", "--frame", "f.png"});
    // Pins the text itself, which parseRecordLine reads more loosely: its pattern would accept a
    // score of -1 as well as -1.0. Programs that read this line depend on its exact form.
    EXPECT_EQ(run.out, "{\"status\": -1, \"score\": -1.0, \"radius\": -1, \"written\": [], "
                       "\"findcircles_reason\": \"unreadable\"}\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST(CommandLine, OverlayWritesWhatGetStruct1Writes) {
    const ScratchFolder scratch(false);
    saveImage("small.png", drawPhotograph({1600, 1400}, {{{800, 700}, 420, 230}}));
    // The export called directly writes the picture that the program's output is compared with.
    quenlar().getStruct1("small.png", "lib-overlay.png");

    const ProgramRun run = inspect({"overlay", "small.png", "cli-overlay.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "{\"written\": [\"cli-overlay.png\"]}\n");
    EXPECT_TRUE(readFile("cli-overlay.png") == readFile("lib-overlay.png"));

    const ProgramRun unreadable = inspect({"overlay", "missing.png", "none.png"});
    // A job that could not be done still prints a record, with an empty list, so a reader of
    // stdout gets one line in either case.
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.out, "{\"written\": []}\n");
    EXPECT_FALSE(fileExists("none.png"));
}

// ---- sample ---------------------------------------------------------------------------

TEST(CommandLine, SampleDrawsTheDiscItIsAskedFor) {
    const ScratchFolder scratch(false);
    const ProgramRun run =
        inspect({"sample", "a.png", "--radius", "560", "--width", "1500", "--height", "1300", "--seed", "9"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "{\"written\": [\"a.png\"]}\n");
    const cv::Mat drawn = cv::imread("a.png", cv::IMREAD_COLOR);
    // An ASSERT, as the program's picture must exist and have this size before the rest makes
    // sense; imread returns an empty matrix for a file it cannot read.
    ASSERT_EQ(drawn.size(), cv::Size(1500, 1300));
    const InspectionResult found =
        quenlar().findcircles("a.png", nullptr, nullptr, "c.png", "f.png", 0, "", "", 0, 0, 500);
    EXPECT_EQ(found.status, 1);
    // The library measures the circle from the noisy picture, so the radius may be a few pixels
    // off the 560 that was drawn.
    EXPECT_NEAR(found.radius, 560, 5);

    // Without grain the levels are exact: disc 230 at the centre, frame 20 outside.
    ASSERT_EQ(inspect({"sample", "clean.png", "--noise", "0"}).exitCode, 0);
    const cv::Mat clean = cv::imread("clean.png", cv::IMREAD_COLOR);
    // No size was given, so this is the default. The disc's centre is then at column 800, row 700.
    ASSERT_EQ(clean.size(), cv::Size(1600, 1400));
    // at takes the row first and the column second, the other way round from Size and Point: (700,
    // 800) is the middle of a picture 1600 wide and 1400 high.
    EXPECT_EQ(clean.at<cv::Vec3b>(700, 800), cv::Vec3b(230, 230, 230));
    EXPECT_EQ(clean.at<cv::Vec3b>(5, 5), cv::Vec3b(20, 20, 20));
    // 610 pixels right of the centre is outside the default disc. The two checks at 604 and 596
    // further down close in on the edge from both sides.
    EXPECT_EQ(clean.at<cv::Vec3b>(700, 800 + 610), cv::Vec3b(20, 20, 20));

    // The grain follows the seed.
    ASSERT_EQ(
        inspect({"sample", "b.png", "--radius", "560", "--width", "1500", "--height", "1300", "--seed", "9"}).exitCode,
        0);
    ASSERT_EQ(
        inspect({"sample", "c.png", "--radius", "560", "--width", "1500", "--height", "1300", "--seed", "10"}).exitCode,
        0);
    // a.png and b.png were drawn with the same options and the same seed, in two separate runs,
    // and must agree in each byte. c.png differs only in its seed, so its grain has to be another.
    EXPECT_TRUE(readFile("a.png") == readFile("b.png"));
    EXPECT_FALSE(readFile("a.png") == readFile("c.png"));

    // Blur spreads the edge: four pixels either side of it the levels are no longer
    // those of the disc and the frame.
    EXPECT_EQ(clean.at<cv::Vec3b>(700, 800 + 604)[0], 20);
    // Read from the picture without blur, to show that 4 pixels inside the edge the level is still
    // exactly 230. The changed levels below are then the work of --blur alone.
    EXPECT_EQ(clean.at<cv::Vec3b>(700, 800 + 596)[0], 230);
    ASSERT_EQ(inspect({"sample", "blurred.png", "--noise", "0", "--blur", "4"}).exitCode, 0);
    const cv::Mat blurred = cv::imread("blurred.png", cv::IMREAD_COLOR);
    // Outside the edge the level must rise above the frame's 20, inside it must fall below the
    // disc's 230. The limits 30 and 220 leave a margin, so rounding by one level cannot pass for
    // blur.
    EXPECT_GT(blurred.at<cv::Vec3b>(700, 800 + 604)[0], 30);
    EXPECT_LT(blurred.at<cv::Vec3b>(700, 800 + 596)[0], 220);
    // The centre is hundreds of pixels from the edge, out of reach of the blur, and keeps its
    // level.
    EXPECT_EQ(blurred.at<cv::Vec3b>(700, 800)[0], 230);

    const ProgramRun unwritable = inspect({"sample", "photo.unknown"});
    // The mistake shows only when the picture is to be written, so it counts as a failed job with
    // exit code 1 and not as a usage error with 2.
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(unwritable.out, "{\"written\": []}\n");
    EXPECT_NE(unwritable.err.find("cannot write 'photo.unknown': no image format for the extension '.unknown'"),
              std::string::npos)
        << unwritable.err;
}

// ---- batch ----------------------------------------------------------------------------

TEST(CommandLine, BatchWritesOneRowPerPhotographInInputOrderWhateverTheWorkers) {
    const ScratchFolder scratch(false);
    fs::create_directories("a");
    fs::create_directories("b");
    // Two photographs of the same name in different folders must not share outputs.
    const std::vector<std::string> photos{
        saveImage("a/disc.png", testing_support::oneDiscPhotograph()),
        saveImage("blank.png", testing_support::emptyPhotograph()),
        "missing.png",
        saveImage("b/disc.png", drawPhotograph({1600, 1400}, {{{790, 690}, 570, 220}}, 25, 4.0, 7)),
        saveImage("dim.png", testing_support::dimDiscPhotograph()),
    };
    // Two command lines with the same photographs in the same order; they differ in the folder and
    // in the number of workers, 1 against 4.
    std::vector<std::string> serialArgs{"batch"}, parallelArgs{"batch"};
    serialArgs.insert(serialArgs.end(), photos.begin(), photos.end());
    parallelArgs.insert(parallelArgs.end(), photos.begin(), photos.end());
    serialArgs.insert(serialArgs.end(), {"--out", "serial", "--jobs", "1"});
    parallelArgs.insert(parallelArgs.end(), {"--out", "parallel", "--jobs", "4"});

    const ProgramRun serial = inspect(serialArgs);
    const ProgramRun parallel = inspect(parallelArgs);
    EXPECT_EQ(serial.exitCode, 1);  // some photographs fail
    EXPECT_EQ(parallel.exitCode, 1);
    // Compares the line up to the report entry. If that entry were missing, find would give npos,
    // the whole line would be compared, and its closing brace would make the test fail.
    EXPECT_EQ(serial.out.substr(0, serial.out.find(", \"report\"")),
              "{\"photos\": 5, \"succeeded\": 2, \"failed\": 3, \"summary\": \"serial/summary.csv\"");
    EXPECT_NE(serial.err.find("5/5"), std::string::npos) << serial.err;

    const std::string summary = readFile("serial/summary.csv");
    // The texts can be equal although the folders differ, because the summary lists its files by
    // name without the folder. With four workers the photographs may finish in any order, and the
    // rows must still stand in the order given.
    EXPECT_EQ(summary, readFile("parallel/summary.csv"));
    const auto rows = csvRows(summary);
    ASSERT_EQ(rows.size(), photos.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"photo", "findcircles_status", "radius", "score_status", "score",
                                                 "written", "findcircles_reason", "score_reason", "warnings"}));
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i]);
        const auto& row = rows[i + 1];
        // Needed before row[1] to row[5] are read. It also notices a comma in a field that was not
        // quoted, as that would make a tenth column.
        ASSERT_EQ(row.size(), 9u);
        const InspectionResult found =
            quenlar().findcircles(photos[i].c_str(), nullptr, nullptr, "c.png", "f.png", 0, "", "", 0, 0, 500);
        // getscore writes nothing for a photograph it cannot score. The picture of the photograph
        // before would then still be here and be compared with the wrong one.
        fs::remove("s.png");
        // The batch scores each photograph with its place as the number, counted from 1, so the
        // direct call has to pass i + 1 to get the same picture.
        const InspectionResult scored =
            quenlar().getscore(photos[i].c_str(), nullptr, nullptr, "s.png", static_cast<int32_t>(i + 1), 0, 0);
        EXPECT_EQ(row[0], photos[i]);
        EXPECT_EQ(row[1], std::to_string(found.status));
        EXPECT_EQ(row[2], std::to_string(found.radius));
        EXPECT_EQ(row[3], std::to_string(scored.status));
        // Parsed back to a double and compared exactly, so the summary has to carry enough digits
        // to restore the score.
        EXPECT_EQ(std::strtod(row[4].c_str(), nullptr), scored.score);
        // The files listed are the ones in the folder, and each one is there.
        std::vector<std::string> listed;
        std::istringstream names(row[5]);
        for (std::string name; std::getline(names, name, ';');) listed.push_back(name);
        // The index keeps the two files named disc apart: a/disc.png gives 1-disc and b/disc.png
        // gives 4-disc.
        const std::string stem = std::to_string(i + 1) + "-" + fs::path(photos[i]).stem().string();
        std::vector<std::string> present;
        // The names are collected in this fixed order and compared as a list, so the written
        // column must keep the order close-up, frame, score.
        for (const char* suffix : {"-closeup.png", "-frame.png", "-score.png"}) {
            if (fileExists("serial/" + stem + suffix)) present.push_back(stem + suffix);
        }
        EXPECT_EQ(listed, present);
        // A close-up exists exactly when a circle was found. Its bytes are not compared here, as
        // the batch adds captions that the direct call above leaves empty.
        EXPECT_EQ(found.status == 1, fileExists("serial/" + stem + "-closeup.png"));
        EXPECT_EQ(scored.status == 1, fileExists("serial/" + stem + "-score.png"));
        EXPECT_TRUE(readFile("s.png") == readFile("serial/" + stem + "-score.png"));
    }
}

// The batch's one decode per photograph against --via-exports, which calls the
// two exports by name one after the other: the same summary, the same files byte
// for byte (the report and its thumbnails among them) and the same failure log,
// over photographs that take every way through both calls. One worker each, so
// that the failure log and the report list their lines in the same order.
TEST(CommandLine, BatchWritesTheSameWithOneDecodeAsThroughTheExports) {
    // Runs the same batch twice, each time in a folder of its own, then compares everything found
    // below the two folders.
    const ScratchFolder scratch(false);
    // Full paths, because the working folder changes between the two runs. They also keep the
    // photo column the same in both summaries, which are compared byte for byte.
    const std::vector<std::string> photos{
        saveImage(scratch.file("disc.png"), testing_support::oneDiscPhotograph()),
        saveImage(scratch.file("retry.png"), testing_support::retryDiscPhotograph()),
        saveImage(scratch.file("blank.jpg"), testing_support::emptyPhotograph()),
        saveImage(scratch.file("dim.png"), testing_support::dimDiscPhotograph()),
        saveImage(scratch.file("edge.png"), testing_support::edgeDiscPhotograph()),
        scratch.file("missing.png"),
        scratch.file("garbled.png"),
    };
    // Starts with the PNG signature and goes on with plain text, so it looks like a picture at
    // first and fails only on decoding, unlike missing.png, which cannot be opened at all.
    testing_support::writeFile(scratch.file("garbled.png"), "\x89PNG\r\n\x1a\n not really");

    // First key the way of running, second key the file's path below that run's folder, value its
    // bytes. Paths relative to the run's folder let the same file be found in both maps.
    std::map<std::string, std::map<std::string, std::string>> written;
    for (const char* way : {"via-exports", "one-decode"}) {
        SCOPED_TRACE(way);
        const std::string folder = scratch.file(way);
        fs::create_directories(folder + "/D:");  // the failure log lands in the working folder
        // The program started below takes over this working folder, so the relative paths "out"
        // and "D:/1.log" fall into the folder of the current run.
        fs::current_path(folder);
        std::vector<std::string> args{"batch"};
        args.insert(args.end(), photos.begin(), photos.end());
        args.insert(args.end(), {"--out", "out", "--save-frame", "--jobs", "1"});
        if (std::string(way) == "via-exports") args.push_back("--via-exports");
        const ProgramRun run = inspect(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The same text is expected from both ways, so the counts are compared as well: only 2 of
        // the 7 succeed, the others being there for the failing ways through the calls.
        EXPECT_EQ(run.out, "{\"photos\": 7, \"succeeded\": 2, \"failed\": 5, \"summary\": "
                           "\"out/summary.csv\", \"report\": \"out/report.html\"}\n");
        // Reads all files into memory, the failure log beside the output folder included, so the
        // comparison needs neither folder later.
        written[way] = testing_support::filesBelow(folder);
        // Goes back, so the second run starts from the same place as the first.
        fs::current_path(scratch.path());
    }
    const auto& exports = written["via-exports"];
    const auto& oneDecode = written["one-decode"];
    // The edge disc, the missing file and the garbled one each add a line.
    ASSERT_EQ(exports.count("D:/1.log"), 1u);
    // One line for each of the three photographs named above. A count checks the log's content for
    // itself, as two logs that both lack a line would still be equal.
    EXPECT_EQ(std::count(exports.at("D:/1.log").begin(), exports.at("D:/1.log").end(), '\n'), 3);
    ASSERT_EQ(exports.count("out/summary.csv"), 1u);
    // Finds files that are missing from the one-decode run or differ in it. A missing one is
    // reported and the loop goes on, so a single run of the test names all differences.
    for (const auto& [name, bytes] : exports) {
        const auto other = oneDecode.find(name);
        if (other == oneDecode.end()) {
            ADD_FAILURE() << name << " is missing from the one-decode run";
        } else {
            EXPECT_TRUE(other->second == bytes) << name << " differs";
        }
    }
    // The other direction: a file that only the one-decode run writes is not met by the loop
    // above. Both loops together show that the two sets of files are the same.
    for (const auto& entry : oneDecode) {
        EXPECT_EQ(exports.count(entry.first), 1u) << entry.first << " is written only with one decode";
    }
}

}  // namespace
