// Sixteen host threads calling the exports at once: successes, failures after
// the disc was accepted, failures at the grey conversion and failures before it,
// on paths shared by all threads and on paths of their own. Each call must give
// exactly the record and the file bytes that the same call gives alone, nothing
// else may be written, and the failure log must hold one whole line per logging
// call.
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testing_support::expectedRecordBytes;
using testing_support::logLines;
using testing_support::readFile;
using testing_support::RecordBytes;
using testing_support::recordBytesOf;
using testing_support::saveImage;
using testing_support::ScratchFolder;

namespace {

namespace fs = std::filesystem;

enum class Export { findcircles, getscore, getStruct1 };

// One kind of call; its files live in the folder it is given.
struct CallKind {
    const char* name;
    Export which;
    const char* imageName;   // the photograph, or a file that does not exist
    const char* outputName;  // an unknown extension makes the write raise
    std::int32_t cropX;      // beyond the photograph: fails before the grey conversion
};

const CallKind callKinds[] = {
    {"findcirclesSuccess", Export::findcircles, "photo.png", "closeup.png", 0},
    {"findcirclesFailsAfterAcceptance", Export::findcircles, "photo.png", "closeup.unknown", 0},
    {"findcirclesFailsAtGrey", Export::findcircles, "missing.png", "closeup.png", 0},
    {"findcirclesFailsBeforeGrey", Export::findcircles, "photo.png", "closeup.png", 5000},
    {"getscoreSuccess", Export::getscore, "photo.png", "score.png", 0},
    {"getscoreFailsAfterAcceptance", Export::getscore, "photo.png", "score.unknown", 0},
    {"getStruct1Overlay", Export::getStruct1, "photo.png", "overlay.png", 0},
};
constexpr std::size_t kindCount = sizeof callKinds / sizeof callKinds[0];

std::string framePathIn(const std::string& folder) { return folder + "/frame.png"; }

RecordBytes call(const CallKind& kind, const std::string& folder) {
    const auto& library = testing_support::quenlar();
    const std::string image = folder + "/" + kind.imageName;
    const std::string output = folder + "/" + kind.outputName;
    const std::string frame = framePathIn(folder);
    switch (kind.which) {
        case Export::findcircles:
            return recordBytesOf([&] {
                return library.findcircles(image.c_str(), nullptr, nullptr, output.c_str(), frame.c_str(), 1, "first",
                                           "second", kind.cropX, 0, 500);
            });
        case Export::getscore:
            return recordBytesOf(
                [&] { return library.getscore(image.c_str(), nullptr, nullptr, output.c_str(), 7, kind.cropX, 0); });
        case Export::getStruct1: library.getStruct1(image.c_str(), output.c_str()); return RecordBytes{};
    }
    return RecordBytes{};
}

// Puts the kind's photograph into `folder` (a second name of the same file):
// the large disc for the inspections, the smaller one that getStruct1 looks for.
void preparePhotograph(const CallKind& kind, const std::string& folder, const std::string& largeDisc,
                       const std::string& smallDisc) {
    fs::create_directories(folder);
    if (std::string(kind.imageName) == "photo.png") {
        fs::create_hard_link(kind.which == Export::getStruct1 ? smallDisc : largeDisc, folder + "/photo.png");
    }
}

// The names of every file under `folder`, relative to it.
std::set<std::string> filesUnder(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
    }
    return files;
}

// What a call gives when it runs alone.
struct Alone {
    RecordBytes record;
    std::map<std::string, std::string> files;  // written into its folder
    bool logs = false;                         // appends its frame path to the log
};

// Releases all threads at the same moment.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            released_.notify_all();
        } else {
            released_.wait(lock, [this] { return waiting_ == 0; });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int waiting_;
};

TEST(Concurrency, SixteenThreadsOfMixedCallsGiveTheOneThreadRecordsFilesAndLogLines) {
    constexpr int threadCount = 16;
    ScratchFolder folder;
    const std::string largeDisc = saveImage("large-disc.png", testing_support::oneDiscPhotograph());
    const std::string smallDisc =
        saveImage("small-disc.png", testing_support::drawPhotograph({1000, 1000}, {{{500, 500}, 420, 230}}));

    // Each kind alone, in its own working folder (with a log of its own).
    std::vector<Alone> alone(kindCount);
    for (std::size_t k = 0; k < kindCount; ++k) {
        const std::string inputs = folder.path();
        ScratchFolder own;
        preparePhotograph(callKinds[k], "alone", inputs + "/" + largeDisc, inputs + "/" + smallDisc);
        const auto before = filesUnder("alone");
        alone[k].record = call(callKinds[k], "alone");
        for (const std::string& name : filesUnder("alone")) {
            if (before.count(name) == 0) alone[k].files[name] = readFile("alone/" + name);
        }
        const std::string log = readFile("D:/1.log");
        alone[k].logs = !log.empty();
        if (alone[k].logs) {
            EXPECT_EQ(log, framePathIn("alone") + "\n") << callKinds[k].name;
        }
    }
    // The mix holds what it claims to: successes, failures after acceptance,
    // at the grey conversion and before it.
    const RecordBytes initial = expectedRecordBytes(-1, -1.0, -1);
    EXPECT_EQ(alone[0].record[0], 1);
    EXPECT_EQ(alone[0].files.size(), 2u);
    EXPECT_NE(alone[1].record, initial);
    EXPECT_TRUE(alone[1].logs);
    EXPECT_TRUE(alone[2].logs);
    EXPECT_EQ(alone[3].record, initial);
    EXPECT_TRUE(alone[3].files.empty());
    EXPECT_FALSE(alone[3].logs);
    EXPECT_EQ(alone[4].record[0], 1);
    EXPECT_EQ(alone[5].record, initial);
    EXPECT_EQ(alone[6].files.size(), 1u);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the calls alone do not give the mix";

    // Thread t makes every kind once, starting at a different kind, on the
    // shared folder of the kind when t + k is even and on a folder of its own
    // otherwise.
    auto folderOf = [](int thread, std::size_t k) {
        return (thread + k) % 2 == 0 ? std::string("shared/") + callKinds[k].name
                                     : "thread" + std::to_string(thread) + "/" + callKinds[k].name;
    };
    std::set<std::string> folders;
    for (int t = 0; t < threadCount; ++t) {
        for (std::size_t k = 0; k < kindCount; ++k) {
            if (folders.insert(folderOf(t, k)).second) {
                preparePhotograph(callKinds[k], folderOf(t, k), largeDisc, smallDisc);
            }
        }
    }
    const auto inputs = filesUnder(".");

    std::vector<std::vector<RecordBytes>> records(threadCount, std::vector<RecordBytes>(kindCount));
    StartLine start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (std::size_t step = 0; step < kindCount; ++step) {
                const std::size_t k = (t + step) % kindCount;
                records[t][k] = call(callKinds[k], folderOf(t, k));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Each written file is named with the bytes it must hold.
    std::multiset<std::string> expectedLines;
    std::map<std::string, const std::string*> written;
    for (int t = 0; t < threadCount; ++t) {
        for (std::size_t k = 0; k < kindCount; ++k) {
            EXPECT_EQ(records[t][k], alone[k].record) << "thread " << t << ", " << callKinds[k].name;
            for (const auto& [name, bytes] : alone[k].files) {
                written[folderOf(t, k) + "/" + name] = &bytes;
            }
            if (alone[k].logs) expectedLines.insert(framePathIn(folderOf(t, k)));
        }
    }
    std::set<std::string> expectedNames = inputs;
    for (const auto& entry : written) expectedNames.insert(entry.first);
    expectedNames.insert("D:/1.log");
    EXPECT_EQ(filesUnder("."), expectedNames);
    for (const auto& [name, bytes] : written) {
        EXPECT_TRUE(readFile(name) == *bytes) << name << " differs from the one-thread file";
    }
    const std::vector<std::string> lines = logLines("D:/1.log");
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expectedLines);
}

}  // namespace
