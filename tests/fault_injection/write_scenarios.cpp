/*
 * Makes one export call per scenario and judges what a call with failing writes left on disk. A
 * fault-free run in its own scratch folder yields the record and file bytes that serve as the
 * yardstick. For the run under test, the output paths and the log are first filled with earlier
 * contents, then the folder entries are noted, and after the call the check compares record,
 * files, log and entries. The photograph and the default output paths are relative, so drawing,
 * calling and reading must share one working folder.
 */
#include "write_scenarios.h"

#include "photographs.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <filesystem>

namespace fault_injection {

using testing_support::readFile;
using testing_support::RecordBytes;
using testing_support::recordBytesOf;

const char* nameOf(File file) {
    switch (file) {
        case File::closeUp: return "close-up";
        case File::frame: return "frame";
        case File::score: return "score square";
        case File::overlay: return "overlay";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

Paths defaultPaths() {
    return {{File::closeUp, "closeup.png"},
            {File::frame, "frame.png"},
            {File::score, "score.png"},
            {File::overlay, "overlay.png"}};
}

void drawPhotograph(Scenario scenario) {
    cv::Mat photograph;
    switch (scenario) {
        case Scenario::closeUpAndFrame:
        case Scenario::failureAfterAcceptance:
        case Scenario::score: photograph = testing_support::oneDiscPhotograph(); break;
        case Scenario::noCircle: photograph = testing_support::emptyPhotograph(); break;
        // The call is the same as for closeUpAndFrame; only this photograph sends it to the retry,
        // so picture and arguments have to be changed together.
        case Scenario::retryFailed: photograph = testing_support::dimDiscPhotograph(); break;
        case Scenario::overlay:
            photograph = testing_support::drawPhotograph({1600, 1400}, {{{761, 652}, 421, 230}});
            break;
    }
    testing_support::saveImage("photo.png", photograph);
}

RecordBytes callExport(Scenario scenario, const Paths& paths) {
    const auto& library = testing_support::quenlar();
    // Both paths are looked up for every scenario and at() throws on a missing key, so even score
    // and overlay need a map holding closeUp and frame. The pointers borrow from the strings in
    // paths.
    const char* closeUp = paths.at(File::closeUp).c_str();
    const char* frame = paths.at(File::frame).c_str();
    const auto findcircles = [&](int saveFrame, int halfSize) {
        return recordBytesOf([&] {
            return library.findcircles("photo.png", nullptr, nullptr, closeUp, frame, saveFrame, "first", "second", 0,
                                       0, halfSize);
        });
    };
    switch (scenario) {
        case Scenario::closeUpAndFrame: return findcircles(1, 500);
        case Scenario::noCircle: return findcircles(0, 500);
        case Scenario::retryFailed: return findcircles(1, 500);
        // A half size of 0 gives no valid side, so the call fails after the disc is accepted and
        // writes the frame although saveFrame is 0.
        case Scenario::failureAfterAcceptance: return findcircles(0, 0);
        case Scenario::score:
            return recordBytesOf([&] {
                return library.getscore("photo.png", nullptr, nullptr, paths.at(File::score).c_str(), 7, 0, 0);
            });
        // With no record to return, the value-initialised one matches what expectedRecord gives
        // for Record::none.
        case Scenario::overlay: library.getStruct1("photo.png", paths.at(File::overlay).c_str()); return RecordBytes{};
    }
    return RecordBytes{};
}

Outcome withoutFault(Scenario scenario) {
    // Must come before the drawing, because photo.png and the default paths are relative to the
    // working folder.
    testing_support::ScratchFolder folder;
    drawPhotograph(scenario);
    const Paths paths = defaultPaths();
    Outcome outcome;
    outcome.record = callExport(scenario, paths);
    for (const auto& [file, path] : paths) {
        // A file the scenario does not write gets no entry, which expectNothingLost relies on when
        // it counts entries.
        if (testing_support::fileExists(path)) outcome.files[file] = readFile(path);
    }
    return outcome;
}

std::string earlierBytes(File file) {
    // Each file gets its own grey level, closeUp 10, frame 50, score 90 and overlay 130, so
    // contents that land at the wrong path are noticed.
    const cv::Mat image(16, 16, CV_8UC1, cv::Scalar(10 + 40 * static_cast<int>(file)));
    std::vector<unsigned char> bytes;
    cv::imencode(".png", image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

namespace {

bool isRegularOrMissing(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link is neither regular nor missing and is not
    // written through. With the error_code overload a failed query yields another type instead of
    // throwing, and the path is left alone.
    const auto status = std::filesystem::symlink_status(path, error);
    return status.type() == std::filesystem::file_type::not_found ||
           status.type() == std::filesystem::file_type::regular;
}

bool isRegular(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

}  // namespace

void writeEarlierFiles(const Paths& paths, const std::string& logPath) {
    for (const auto& [file, path] : paths) {
        if (isRegularOrMissing(path)) testing_support::writeFile(path, earlierBytes(file));
    }
    if (isRegularOrMissing(logPath)) testing_support::writeFile(logPath, earlierLogLine + "\n");
}

RecordBytes expectedRecord(Record record, const Outcome& withoutFault) {
    switch (record) {
        case Record::asWithoutFault: return withoutFault.record;
        case Record::initial: return testing_support::expectedRecordBytes(-1, -1.0, -1);
        case Record::failedWithRadius: {
            std::int32_t radius = -1;
            // The radius sits in bytes 24 to 27 of the record; copying it out avoids an unaligned
            // read.
            std::memcpy(&radius, withoutFault.record.data() + 24, 4);
            return testing_support::expectedRecordBytes(-1, -1.0, radius);
        }
        case Record::none: return RecordBytes{};
    }
    return RecordBytes{};
}

void expectNothingLost(const RecordBytes& record, const Expected& expected, const Paths& paths,
                       const Outcome& withoutFault, const std::string& logPath, const Trees& treesBefore) {
    EXPECT_EQ(record, expectedRecord(expected.record, withoutFault));
    for (const auto& [file, path] : paths) {
        if (!isRegular(path)) continue;  // a device or a folder: the row checks it
        const std::string bytes = readFile(path);
        if (expected.replaced.count(file) != 0) {
            // Leaves the function on failure, so the at() calls below cannot throw for a file the
            // fault-free call did not write.
            ASSERT_EQ(withoutFault.files.count(file), 1u) << nameOf(file) << " never written";
            // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message,
            // which gives the sizes instead.
            EXPECT_TRUE(bytes == withoutFault.files.at(file))
                << "the " << nameOf(file) << " at " << path << " does not hold what a call without faults writes ("
                << bytes.size() << " bytes, expected " << withoutFault.files.at(file).size() << ")";
        } else {
            EXPECT_TRUE(bytes == earlierBytes(file)) << "the earlier " << nameOf(file) << " at " << path
                                                     << " was changed (" << bytes.size() << " bytes now)";
        }
    }
    if (isRegular(logPath)) {
        std::string log = earlierLogLine + "\n";
        // With logLines 2 the log must hold three lines: the earlier one, then the frame path
        // twice.
        for (int line = 0; line < expected.logLines; ++line) log += paths.at(File::frame) + "\n";
        EXPECT_EQ(readFile(logPath), log) << "failure log";
    }
    for (const auto& [folder, before] : treesBefore) {
        // Sets are compared, so a vanished entry fails as well as an added one.
        EXPECT_EQ(testing_support::treeOf(folder), before)
            << "entries of " << folder << " changed (a temporary file left?)";
    }
}

// Take this after writeEarlierFiles and before the call; otherwise the earlier files themselves
// would count as new entries.
Trees treesOf(const std::vector<std::string>& folders) {
    Trees trees;
    for (const std::string& folder : folders) trees[folder] = testing_support::treeOf(folder);
    return trees;
}

std::string describe(const Files& files) {
    std::string text;
    // Names come in enumerator order, since Files is a sorted set: score and closeUp give
    // "close-up, score square".
    for (File file : files) text += std::string(text.empty() ? "" : ", ") + nameOf(file);
    return text.empty() ? "nothing" : text;
}

}  // namespace fault_injection
