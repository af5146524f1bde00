// The failure log: appended line by line, never truncated, one whole line per
// failing call even when many calls fail at once.
#include "failure_log.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using testing_support::expectedRecordBytes;
using testing_support::fileExists;
using testing_support::logLines;
using testing_support::readFile;
using testing_support::recordBytesOf;
using testing_support::ScratchFolder;

namespace {

// A findcircles call that fails at once, at the grey conversion of a photograph
// that cannot be read.
testing_support::RecordBytes failOnce(const std::string& framePath) {
    return recordBytesOf([&] {
        return testing_support::quenlar().findcircles("missing.png", nullptr, nullptr, "out.png", framePath.c_str(), 0,
                                                      "", "", 0, 0, 500);
    });
}

TEST(FailureLog, AppendsAfterWhatIsThereAndNeverTruncates) {
    ScratchFolder folder;
    testing_support::writeFile(folder.logPath(), "earlier entry\n");
    failOnce("first.png");
    failOnce("second path with spaces.png");
    EXPECT_EQ(readFile(folder.logPath()), "earlier entry\nfirst.png\nsecond path with spaces.png\n");
}

TEST(FailureLog, WithoutALogFolderTheFrameIsStillSavedAndTheCallFails) {
    ScratchFolder folder(/*withLogDrive=*/false);
    const std::string photo =
        testing_support::saveImage(folder.file("photo.png"), testing_support::edgeDiscPhotograph());
    const std::string frame = folder.file("frame.png");
    const auto record = recordBytesOf([&] {
        return testing_support::quenlar().findcircles(photo.c_str(), nullptr, nullptr, "out.png", frame.c_str(), 0, "",
                                                      "", 0, 0, 500);
    });
    EXPECT_EQ(record, expectedRecordBytes(-1, -1.0, -1));
    EXPECT_TRUE(fileExists(frame));
    EXPECT_FALSE(fileExists("D:"));
}

TEST(FailureLog, ConcurrentFailingCallsEachAddOneWholeLine) {
    ScratchFolder folder;
    constexpr int threads = 16;
    constexpr int callsEach = 8;
    std::vector<std::string> expected;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Long, distinct paths make a torn line easy to see.
        const std::string prefix = "thread" + std::to_string(t) + std::string(300, 'a' + t);
        for (int c = 0; c < callsEach; ++c) expected.push_back(prefix + "-" + std::to_string(c));
        workers.emplace_back([prefix] {
            for (int c = 0; c < callsEach; ++c) failOnce(prefix + "-" + std::to_string(c));
        });
    }
    for (std::thread& worker : workers) worker.join();

    std::vector<std::string> lines = logLines(folder.logPath());
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST(FailureLog, VeryLongLinesFromManyWritersStayWhole) {
    ScratchFolder folder;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            const std::string line(200000, static_cast<char>('A' + t));
            for (int i = 0; i < 20; ++i) quenlar::appendFailureLog(line);
        });
    }
    for (std::thread& writer : writers) writer.join();
    const std::vector<std::string> lines = logLines(folder.logPath());
    ASSERT_EQ(lines.size(), 160u);
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 200000u);
        EXPECT_EQ(std::count(line.begin(), line.end(), line[0]), 200000);
    }
}

// A log left ending inside a line (an appender killed mid-line) gets a line end
// before the next line, which therefore never runs into the fragment.
TEST(FailureLog, ALogEndingInsideALineIsEndedBeforeTheNextLine) {
    ScratchFolder folder;
    testing_support::writeFile(folder.logPath(), "earlier entry\ncut off in the mid");
    failOnce("next.png");
    EXPECT_EQ(readFile(folder.logPath()), "earlier entry\ncut off in the mid\nnext.png\n");
}

// Appenders take turns through an exclusive lock on the log: while another
// holder has it, the line waits, and it follows once the lock is released.
TEST(FailureLog, ALineWaitsWhileAnotherAppenderHoldsTheLock) {
    ScratchFolder folder;
    testing_support::writeFile(folder.logPath(), "earlier entry\n");
    const int holder = ::open(folder.logPath().c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);

    std::thread appender([] { quenlar::appendFailureLog("waited.png"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(readFile(folder.logPath()), "earlier entry\n") << "written past the lock";
    ::close(holder);
    appender.join();
    EXPECT_EQ(readFile(folder.logPath()), "earlier entry\nwaited.png\n");
}

}  // namespace
