// A batch killed at any moment (kill -9 included) and run again with --resume
// ends with the summary and files of an uninterrupted run, and redoes only the
// photographs whose rows are missing or whose files are not all there.
#include "inspect_program.h"
#include "named_case.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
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

// The stamps of the files that the summary's first `rows` rows list.
Stamps stampsOfRows(const std::string& folder, const std::string& summary, std::size_t rows) {
    Stamps stamps;
    const auto read = csvRows(readFile(summary));
    for (std::size_t r = 1; r <= rows && r < read.size(); ++r) {
        std::string column = read[r].at(5);  // written
        for (std::size_t start = 0; start <= column.size();) {
            std::size_t end = column.find(';', start);
            if (end == std::string::npos) end = column.size();
            const std::string name = column.substr(start, end - start);
            if (!name.empty()) stamps[name] = testing_support::fileStamp(folder + "/" + name);
            start = end + 1;
        }
    }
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
    std::size_t rowsAtKill = 0;
    {
        StartedProgram batch(QUENLAR_INSPECT_PATH, batchInto("killed"));
        while (batch.running() && !(fileExists(partial) && completeRows(partial) >= GetParam().rows)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        batch.kill(SIGKILL);
        ASSERT_EQ(batch.wait(), 128 + SIGKILL) << "the batch ended before the kill";
        rowsAtKill = completeRows(partial);
    }
    // Killed before the end: the summary not yet in place (every row may be in the
    // partial one, when the kill came just before the rename).
    ASSERT_FALSE(fileExists("killed/summary.csv"));
    const Stamps kept = stampsOfRows("killed", partial, rowsAtKill);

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
    std::function<void()> damage;  // done to the folder "damaged"
    std::size_t rowsKept;          // the first rows whose files are not written again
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
    {{"summaryCutInARow"},
     [] {
         // As a kill during a write leaves it: five whole rows and part of the sixth.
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

}  // namespace
