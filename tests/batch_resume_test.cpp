// A batch killed at any moment (kill -9 included) and run again with --resume
// ends with the summary and files of an uninterrupted run, and redoes only the
// photographs whose rows are missing or whose files are not all there.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using testing_support::csvRows;
using testing_support::fileExists;
using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::smallDiscPhotograph;
using testing_support::smallEmptyPhotograph;
using testing_support::StartedProgram;
using testing_support::treeDifferences;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// Eight photographs: six discs, one without a disc (a frame is written) and one
// that is not there, given through a list.
void drawPhotographs() {
    std::string list;
    for (unsigned i = 1; i <= 6; ++i) {
        list += saveImage("disc" + std::to_string(i) + ".png", smallDiscPhotograph(i)) + "\n";
        if (i == 3) list += saveImage("blank.png", smallEmptyPhotograph()) + "\n";
        if (i == 5) list += "missing.png\n";
    }
    writeFile("photos.txt", list);
}

std::vector<std::string> batchInto(const std::string& out) {
    return {"batch", "--list", "photos.txt", "--out", out, "--jobs", "2", "--save-frame"};
}

std::vector<std::string> resumed(std::vector<std::string> args) {
    args.push_back("--resume");
    return args;
}

// Complete rows in a summary (a last row cut short is not one).
std::size_t completeRows(const std::string& summary) {
    const std::string text = readFile(summary);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines == 0 ? 0 : lines - 1;
}

// When each file of a folder was last written, and which file it is.
using Stamps = std::map<std::string, testing_support::FileStamp>;

// The file names a written column lists (the tests' names hold no ';').
std::vector<std::string> namesIn(const std::string& column) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= column.size();) {
        std::size_t end = column.find(';', start);
        if (end == std::string::npos) end = column.size();
        if (end > start) names.push_back(column.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Adds the stamps of the files that a written column lists.
void stampWritten(const std::string& folder, const std::string& column, Stamps& stamps) {
    for (const std::string& name : namesIn(column)) stamps[name] = testing_support::fileStamp(folder + "/" + name);
}

// The stamps of the files that the summary's first `rows` rows list.
Stamps stampsOfRows(const std::string& folder, const std::string& summary, std::size_t rows) {
    Stamps stamps;
    const auto read = csvRows(readFile(summary));
    for (std::size_t r = 1; r <= rows && r < read.size(); ++r) stampWritten(folder, read[r].at(5), stamps);
    return stamps;
}

// The stamps of the files that the whole rows of a partial summary list, and
// how many rows those are.
Stamps stampsOfPartial(const std::string& folder, std::size_t& rows) {
    Stamps stamps;
    const auto read = testing_support::partialRows(readFile(folder + "/summary.csv.partial"));
    for (const auto& entry : read) stampWritten(folder, entry.second.at(5), stamps);
    rows = read.size();
    return stamps;
}

void expectUnchanged(const std::string& folder, const Stamps& before) {
    for (const auto& [name, stamp] : before) {
        ASSERT_TRUE(fileExists(folder + "/" + name)) << name;
        EXPECT_TRUE(testing_support::fileStamp(folder + "/" + name) == stamp) << name << " was written again";
    }
}

// ---- killed at a moment --------------------------------------------------------------

struct KillCase : testing_support::NamedCase {
    std::size_t rows;  // the kill comes once the summary being written holds this many rows
};

const KillCase killCases[] = {
    {{"beforeAnyRow"}, 0},
    {{"afterTwoRows"}, 2},
    {{"afterFourRows"}, 4},
};

class KilledBatch : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledBatch, ResumedEndsAsAnUninterruptedRunAndKeepsTheRowsItHad) {
    const ScratchFolder scratch(false);
    drawPhotographs();
    const ProgramRun reference = inspect(batchInto("reference"));
    ASSERT_EQ(reference.exitCode, 1) << reference.err;  // the blank and the missing photograph fail

    const std::string partial = "killed/summary.csv.partial";
    {
        StartedProgram batch(QUENLAR_INSPECT_PATH, batchInto("killed"));
        while (batch.running() && !(fileExists(partial) && completeRows(partial) >= GetParam().rows)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        batch.kill(SIGKILL);
        ASSERT_EQ(batch.wait(), 128 + SIGKILL) << "the batch ended before the kill";
    }
    // Killed before the end: the summary not yet in place (every row may be in the
    // partial one, when the kill came just before the rename).
    ASSERT_FALSE(fileExists("killed/summary.csv"));
    std::size_t rowsAtKill = 0;
    const Stamps kept = stampsOfPartial("killed", rowsAtKill);

    const ProgramRun resume = inspect(resumed(batchInto("killed")));
    EXPECT_EQ(resume.exitCode, reference.exitCode) << resume.err;
    EXPECT_EQ(resume.out.substr(0, resume.out.find("\"summary\"")),
              reference.out.substr(0, reference.out.find("\"summary\"")));
    EXPECT_EQ(treeDifferences("reference", "killed"), std::vector<std::string>{});
    expectUnchanged("killed", kept);
}

INSTANTIATE_TEST_SUITE_P(Batch, KilledBatch, ::testing::ValuesIn(killCases), testing_support::CaseName());

// ---- a finished run's folder, damaged ----------------------------------------------------

struct DamageCase : testing_support::NamedCase {
    std::function<void()> damage;       // done to the folder "damaged"
    std::size_t rowsKept;               // the first rows whose files are not written again
    std::vector<std::string> alsoKept;  // files of later rows not written again either
};

const DamageCase damageCases[] = {
    {{"closeUpDeleted"},
     [] { fs::remove("damaged/3-disc3-closeup.png"); },
     2,
     {"4-blank-frame.png", "5-disc4-closeup.png", "5-disc4-frame.png", "5-disc4-score.png"}},
    {{"killedWhileWritingACloseUp"},
     [] {
         // A kill during the library's write leaves its hidden temporary file.
         fs::remove("damaged/3-disc3-closeup.png");
         writeFile("damaged/.3-disc3-closeup-k1ll3d00.png", "half a PNG");
     },
     2,
     {"4-blank-frame.png", "5-disc4-closeup.png", "5-disc4-frame.png", "5-disc4-score.png"}},
    {{"killedWhileWritingAnExplainPicture"},
     [] {
         // The same for the explain picture of a failed row, under thumbs/.
         fs::remove("damaged/thumbs/4-blank-explain.png");
         writeFile("damaged/thumbs/.4-blank-explain-k1ll3d00.png", "half a PNG");
     },
     3,
     {"5-disc4-closeup.png", "5-disc4-frame.png", "5-disc4-score.png"}},
    {{"inOrderPartialCutInARow"},
     [] {
         // A partial summary in input order, as release 1.2 wrote them (the
         // columns of this release), cut by a kill: five whole rows and part
         // of the sixth.
         const std::string text = readFile("damaged/summary.csv");
         std::size_t cut = 0;
         for (int line = 0; line < 6; ++line) cut = text.find('\n', cut) + 1;
         writeFile("damaged/summary.csv.partial", text.substr(0, cut + 8));
         fs::remove("damaged/summary.csv");
     },
     5,
     {}},
    {{"summaryHeaderCut"},
     [] {
         writeFile("damaged/summary.csv.partial", readFile("damaged/summary.csv").substr(0, 10));
         fs::remove("damaged/summary.csv");
     },
     0,
     {}},
};

class DamagedFolder : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFolder, ResumedRedoesOnlyWhatIsMissing) {
    const ScratchFolder scratch(false);
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);
    fs::copy("reference", "damaged", fs::copy_options::recursive);
    const Stamps before = stampsOfRows("damaged", "damaged/summary.csv", 8);
    GetParam().damage();
    Stamps kept = stampsOfRows("damaged", "reference/summary.csv", GetParam().rowsKept);
    for (const std::string& name : GetParam().alsoKept) kept[name] = before.at(name);

    const ProgramRun resume = inspect(resumed(batchInto("damaged")));
    EXPECT_EQ(resume.exitCode, 1) << resume.err;
    EXPECT_EQ(treeDifferences("reference", "damaged"), std::vector<std::string>{});
    expectUnchanged("damaged", kept);
}

INSTANTIATE_TEST_SUITE_P(Batch, DamagedFolder, ::testing::ValuesIn(damageCases), testing_support::CaseName());

// ---- a slow photograph early in the list, then a signal -------------------------

// The list of drawPhotographs with slow.png second, a disc like the others; the
// named pipe that stands in for it while a batch runs holds its worker in the
// photograph's opening until the batch ends, as a slow photograph does.
void drawPhotographsWithASlowOne() {
    drawPhotographs();
    writeFile("photos.txt", saveImage("first.png", smallDiscPhotograph(7)) + "\n" +
                                saveImage("slow.png", smallDiscPhotograph(8)) + "\n" + readFile("photos.txt"));
}

// slow.png becomes the pipe; its photograph is kept as slow.png.kept.
void makeSlow() {
    fs::rename("slow.png", "slow.png.kept");
    ASSERT_EQ(::mkfifo("slow.png", 0644), 0);
}
void makeQuick() {
    fs::remove("slow.png");
    fs::rename("slow.png.kept", "slow.png");
}

// Starts the batch into `out` with the pipe in place and waits until every
// photograph but the slow one has its row in the partial summary.
void startUntilOnlyTheSlowOneIsLeft(StartedProgram& batch, const std::string& out, std::size_t photographs) {
    const std::string partial = out + "/summary.csv.partial";
    for (int wait = 0; wait < 6000; ++wait) {
        ASSERT_TRUE(batch.running());
        if (testing_support::partialRows(readFile(partial)).size() + 1 >= photographs) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the rows of the quick photographs did not come";
}

struct SignalCase : testing_support::NamedCase {
    int signal;
};

const SignalCase signalCases[] = {
    {{"interrupted"}, SIGINT},
    {{"terminated"}, SIGTERM},
    {{"killed"}, SIGKILL},
};

class SlowPhotograph : public ::testing::TestWithParam<SignalCase> {};

// Every row that finished before the signal, though all but one came after the
// slow photograph in the list, is kept: the resumed batch does the slow one
// alone and writes none of the others' files again.
TEST_P(SlowPhotograph, KeepsEveryRowFinishedAroundItThroughASignal) {
    const ScratchFolder scratch(false);
    drawPhotographsWithASlowOne();
    const std::size_t photographs = 10;
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);

    makeSlow();
    {
        StartedProgram batch(QUENLAR_INSPECT_PATH, batchInto("stopped"));
        startUntilOnlyTheSlowOneIsLeft(batch, "stopped", photographs);
        batch.kill(GetParam().signal);
        EXPECT_EQ(batch.wait(), 128 + GetParam().signal);
    }
    makeQuick();
    ASSERT_FALSE(fileExists("stopped/summary.csv"));
    std::size_t rows = 0;
    const Stamps kept = stampsOfPartial("stopped", rows);
    EXPECT_EQ(rows, photographs - 1);

    const ProgramRun resume = inspect(resumed(batchInto("stopped")));
    EXPECT_EQ(resume.exitCode, 1) << resume.err;
    EXPECT_NE(resume.err.find(", 9 done before"), std::string::npos) << resume.err;
    EXPECT_NE(resume.err.find("batch budget: 1 worker process,"), std::string::npos) << resume.err;
    EXPECT_EQ(treeDifferences("reference", "stopped"), std::vector<std::string>{});
    expectUnchanged("stopped", kept);
}

INSTANTIATE_TEST_SUITE_P(Batch, SlowPhotograph, ::testing::ValuesIn(signalCases), testing_support::CaseName());

// ---- two runs of one summary -------------------------------------------------------

struct SecondRunCase : testing_support::NamedCase {
    std::vector<std::string> args;  // of the second run, while the first holds "busy"
    const char* lockFile;           // the one it names
    long lines;                     // on stderr: the one saying so, after one saying that it waits
};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const SecondRunCase secondRunCases[] = {
    {{"resumed"}, with(batchInto("busy"), {"--resume"}), "busy/summary.lock", 1},
    {{"startedAgain"}, with(batchInto("busy"), {"--force"}), "busy/summary.lock", 1},
    {{"redoing"}, with(batchInto("busy"), {"--redo", "crashed"}), "busy/summary.lock", 1},
    {{"afterAWait"}, with(batchInto("busy"), {"--resume", "--wait-lock", "0.5"}), "busy/summary.lock", 2},
    {{"mergedInto"}, {"merge", "busy", "shards"}, "busy/summary.lock", 1},
};

class SecondRun : public ::testing::TestWithParam<SecondRunCase> {};

TEST_P(SecondRun, ChangesNothingAndSaysWhoHoldsTheSummary) {
    const ScratchFolder scratch(false);
    drawPhotographsWithASlowOne();
    // Finished shards for merge to read, had it not found the lock held.
    for (const char* shard : {"0/2", "1/2"}) {
        ASSERT_LE(inspect(with(batchInto("shards"), {"--shard", shard})).exitCode, 1);
    }
    makeSlow();
    StartedProgram first(QUENLAR_INSPECT_PATH, batchInto("busy"));
    startUntilOnlyTheSlowOneIsLeft(first, "busy", 10);
    const auto bytes = testing_support::filesBelow("busy");
    std::map<std::string, testing_support::FileStamp> stamps;
    for (const auto& entry : bytes) stamps[entry.first] = testing_support::fileStamp("busy/" + entry.first);

    const ProgramRun second = inspect(GetParam().args);
    EXPECT_EQ(second.exitCode, 3) << second.err;
    EXPECT_EQ(second.out, "");
    const std::string holder = "another run (process " + std::to_string(first.id());
    EXPECT_NE(second.err.find(holder), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(GetParam().lockFile), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("nothing was done\n"), std::string::npos) << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), GetParam().lines) << second.err;
    EXPECT_EQ(testing_support::filesBelow("busy"), bytes);
    for (const auto& [name, stamp] : stamps) {
        EXPECT_TRUE(testing_support::fileStamp("busy/" + name) == stamp) << name;
    }
    EXPECT_TRUE(first.running());
    first.kill(SIGKILL);
    first.wait();
}

INSTANTIATE_TEST_SUITE_P(Batch, SecondRun, ::testing::ValuesIn(secondRunCases), testing_support::CaseName());

// A run that waits for the lock takes the batch over once the first is gone,
// and leaves the folder as one uninterrupted run does, the lock file gone.
TEST(SecondRun, ThatWaitsTakesOverWhenTheFirstIsKilled) {
    const ScratchFolder scratch(false);
    drawPhotographsWithASlowOne();
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);
    makeSlow();
    StartedProgram first(QUENLAR_INSPECT_PATH, batchInto("busy"));
    startUntilOnlyTheSlowOneIsLeft(first, "busy", 10);
    // The pipe stays open in the first run's worker; the path is the photograph again.
    makeQuick();
    StartedProgram second(QUENLAR_INSPECT_PATH, with(batchInto("busy"), {"--resume", "--wait-lock", "120"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(second.running());
    first.kill(SIGKILL);
    first.wait();
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(treeDifferences("reference", "busy"), std::vector<std::string>{});
    EXPECT_FALSE(fileExists("busy/summary.lock"));
}

// ---- what --resume and --redo do again ------------------------------------------

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A row of a finished run's summary as another run would have left it: row
// `row` (1-based, as csvRows counts) replaced by `line`, and the photograph's
// files that `line` does not list removed.
struct RowEdit {
    std::size_t row;
    std::string line;
};

struct RedoCase : testing_support::NamedCase {
    std::vector<RowEdit> edits;
    std::vector<std::string> options;     // after --resume's place: --resume or --redo ...
    std::vector<std::size_t> keptEdited;  // the edited rows the run keeps as they are; the others are done again
};

// Rows 2 (disc2) and 5 (disc4) of drawPhotographs' list, as a worker lost on
// them, and as a write that failed, leave them (no warnings).
const RowEdit crashedDisc2{2, "disc2.png,-1,-1,-1,-1.0,,crashed,crashed,"};
const RowEdit timeLimitDisc4{5, "disc4.png,-1,-1,-1,-1.0,,time-limit,time-limit,"};
const RowEdit closeUpFailedDisc2{2, "disc2.png,-1,563,1,34.72286958661572,2-disc2-score.png,write-failed,ok,"};
// The blank's row as a batch that did not check its frame wrote it when the
// frame could not be saved.
const RowEdit frameLostBlank{4, "blank.png,-1,-1,-1,-1.0,,no-circle,no-circle,"};

const RedoCase redoCases[] = {
    {{"resumeKeepsLostRows"}, {crashedDisc2, timeLimitDisc4}, {"--resume"}, {2, 5}},
    {{"resumeRedoesWriteFailed"}, {closeUpFailedDisc2}, {"--resume"}, {}},
    {{"resumeRedoesARowShortOfItsFrame"}, {frameLostBlank}, {"--resume"}, {}},
    {{"redoOneReason"}, {crashedDisc2, timeLimitDisc4}, {"--redo", "time-limit"}, {2}},
    {{"redoTwoReasons"}, {crashedDisc2, timeLimitDisc4}, {"--redo", "time-limit,crashed"}, {}},
    {{"redoAReasonNoRowHas"}, {crashedDisc2}, {"--redo", "unreadable"}, {2}},
};

class Redo : public ::testing::TestWithParam<RedoCase> {};

TEST_P(Redo, DoesAgainTheRowsOfItsReasonsAndNoOthers) {
    const ScratchFolder scratch(false);
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);
    fs::copy("reference", "edited", fs::copy_options::recursive);
    const std::vector<std::string> reference = linesOf(readFile("reference/summary.csv"));
    std::vector<std::string> lines = reference;
    for (const RowEdit& edit : GetParam().edits) {
        // The files of the edited row go, but for what the edited row lists.
        const auto kept = namesIn(csvRows(edit.line + "\n").at(0).at(5));
        for (const std::string& name : namesIn(csvRows(lines[edit.row] + "\n").at(0).at(5))) {
            if (std::find(kept.begin(), kept.end(), name) == kept.end()) fs::remove("edited/" + name);
        }
        lines[edit.row] = edit.line;
    }
    std::string edited;
    for (const std::string& line : lines) edited += line + "\n";
    writeFile("edited/summary.csv", edited);
    const Stamps before = stampsOfRows("edited", "edited/summary.csv", lines.size());

    const ProgramRun run = inspect(with(batchInto("edited"), GetParam().options));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The rows it keeps stay as they were, the others are the reference's.
    std::vector<std::string> expected = reference;
    for (const std::size_t r : GetParam().keptEdited) expected[r] = lines[r];
    std::string expectedText;
    for (const std::string& line : expected) expectedText += line + "\n";
    EXPECT_EQ(readFile("edited/summary.csv"), expectedText);
    // No file of a kept row is written again.
    Stamps keptFiles;
    for (std::size_t r = 1; r < lines.size(); ++r) {
        if (expected[r] == lines[r]) stampWritten("edited", csvRows(lines[r] + "\n").at(0).at(5), keptFiles);
    }
    for (auto it = keptFiles.begin(); it != keptFiles.end(); ++it) it->second = before.at(it->first);
    expectUnchanged("edited", keptFiles);
}

INSTANTIATE_TEST_SUITE_P(Batch, Redo, ::testing::ValuesIn(redoCases), testing_support::CaseName());

// Without an earlier run, --redo runs the whole batch, as --resume does.
TEST(Redo, WithoutAnEarlierRunDoesTheBatch) {
    const ScratchFolder scratch(false);
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);
    const ProgramRun run = inspect(with(batchInto("fresh"), {"--redo", "crashed,time-limit"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(treeDifferences("reference", "fresh"), std::vector<std::string>{});
}

// ---- a disk that fills, and is grown again ------------------------------------------

// A tmpfs of half the bytes the batch writes: photographs fail writing, or
// the summary does, and the batch stops short. Grown again, --resume ends
// with the uninterrupted run's folder: the write-failed rows are done again.
TEST(FullDisk, FilledThenGrownIsFinishedByResume) {
    const ScratchFolder scratch(false);
    drawPhotographs();
    ASSERT_EQ(inspect(batchInto("reference")).exitCode, 1);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator("reference")) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    fs::create_directory("small");
    const std::string half = "size=" + std::to_string(bytes / 2);
    if (::mount("tmpfs", "small", "tmpfs", MS_NOSUID | MS_NODEV, half.c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the full-disk case needs root with CAP_SYS_ADMIN";
    }
    struct Unmount {
        ~Unmount() { ::umount2("small", MNT_DETACH); }
    } unmount;

    const ProgramRun full = inspect(batchInto("small/out"));
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(treeDifferences("reference", "small/out"), std::vector<std::string>{});

    const std::string larger = "size=" + std::to_string(bytes * 4);
    ASSERT_EQ(::mount("tmpfs", "small", "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, larger.c_str()), 0)
        << std::strerror(errno);
    const ProgramRun resume = inspect(resumed(batchInto("small/out")));
    EXPECT_EQ(resume.exitCode, 1) << resume.err;
    EXPECT_EQ(treeDifferences("reference", "small/out"), std::vector<std::string>{});
}

}  // namespace
