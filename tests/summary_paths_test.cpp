// Any path an operator's photograph can have (every byte but NUL and the line
// ends, first, in the middle and last in the name) survives the summary: written
// by batch, read back by --resume and by merge, and by Python's csv module as a
// standard CSV reader, each time unchanged.
#include "inspect_program.h"
#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef QUENLAR_PYTHON3
#error "QUENLAR_PYTHON3 names the python3 that runs the CSV reader; tests/CMakeLists.txt sets it"
#endif

using testing_support::fileStamp;
using testing_support::inspect;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

// One name per byte, the byte first, in the middle and last: "Ba.pngB" and
// "aBb" for the bytes a name can hold ('/' separates folders), so that every
// byte also stands in the stem the output names are made of.
std::vector<std::string> awkwardNames() {
    std::vector<std::string> names;
    for (int b = 1; b < 256; ++b) {
        if (b == '\n' || b == '\r' || b == '/') continue;
        const std::string byte(1, static_cast<char>(b));
        names.push_back(byte + "a" + byte + ".png" + byte);
    }
    return names;
}

std::string hex(const std::string& bytes) {
    std::string text;
    for (const unsigned char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        text += pair;
    }
    return text;
}

// The photo and written columns of every row of the summary at `path`, as
// Python's csv module reads them (bytes kept by latin-1), one row a line in hex.
std::vector<std::string> readByPython(const std::string& path) {
    const char* script = "import csv, sys\n"
                         "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                         "    rows = list(csv.reader(f))\n"
                         "assert rows[0][-3:] == ['findcircles_reason', 'score_reason', 'warnings'], rows[0]\n"
                         "for row in rows[1:]:\n"
                         "    assert len(row) == 9, row\n"
                         "    print(row[0].encode('latin-1').hex(), row[5].encode('latin-1').hex())\n";
    const ProgramRun run = testing_support::runProgram(QUENLAR_PYTHON3, {"-c", script, path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < run.out.size();) {
        const std::size_t end = run.out.find('\n', start);
        lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(SummaryPaths, EveryByteButNulAndLineEndsSurvivesTheSummaryItsReadersAndACsvReader) {
    const ScratchFolder scratch(false);
    // One small photograph without a disc under every name: quick, and it writes
    // a frame, whose name in the written column holds the byte too.
    testing_support::saveImage("plain.png", testing_support::drawPhotograph({64, 48}, {}));
    std::string list;
    const std::vector<std::string> names = awkwardNames();
    for (const std::string& name : names) {
        fs::create_hard_link("plain.png", name);
        list += name + "\n";
    }
    writeFile("photos.txt", list);
    const auto batch = [](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"batch", "--list", "photos.txt", "--out", out, "--jobs", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        return inspect(args);
    };
    ASSERT_EQ(batch("whole", {}).exitCode, 1);
    const std::string summary = readFile("whole/summary.csv");

    std::vector<std::string> frameNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        frameNames.push_back(std::string(number) + "-" + fs::path(names[i]).stem().string() + "-frame.png");
    }
    const std::vector<std::string> read = readByPython("whole/summary.csv");
    ASSERT_EQ(read.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read[i], hex(names[i]) + " " + hex(frameNames[i])) << "row " << i + 1;
    }

    // A run killed in its last row: --resume keeps every whole row, files and all.
    fs::rename("whole/summary.csv", "whole/summary.csv.partial");
    fs::resize_file("whole/summary.csv.partial", summary.size() - 5);
    std::vector<testing_support::FileStamp> frames;
    for (std::size_t i = 0; i < names.size(); ++i) frames.push_back(fileStamp("whole/" + frameNames[i]));
    ASSERT_EQ(batch("whole", {"--resume"}).exitCode, 1);
    EXPECT_TRUE(readFile("whole/summary.csv") == summary);
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        EXPECT_EQ(fileStamp("whole/" + frameNames[i]), frames[i]) << "row " << i + 1 << " was done again";
    }

    // Shards merged give the same summary.
    ASSERT_EQ(batch("part-0", {"--shard", "0/2"}).exitCode, 1);
    ASSERT_EQ(batch("part-1", {"--shard", "1/2"}).exitCode, 1);
    const ProgramRun merged = inspect({"merge", "merged", "part-0", "part-1"});
    EXPECT_EQ(merged.exitCode, 1) << merged.err;
    EXPECT_TRUE(readFile("merged/summary.csv") == summary);
}

}  // namespace
