// inspectBoth, which decodes and searches a photograph once for findcircles and
// getscore, held against the two exports called one after the other, as a host
// calls them: the same 32 record bytes, the same files with the same bytes, the
// same failure log, for every outcome of either call.
#include "paired_inspection.h"

#include "named_case.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

using testing_support::RecordBytes;
using testing_support::ScratchFolder;

namespace {

// A bright red disc: bright enough in grey (level 76) for findcircles to accept
// it at once, while only one byte in three of its colour square is above 60, so
// getscore's colour check fails on both searches.
cv::Mat redDiscPhotograph() {
    cv::Mat photograph = testing_support::emptyPhotograph();
    cv::circle(photograph, {800, 700}, 600, cv::Scalar(20, 20, 255), cv::FILLED, cv::LINE_AA);
    return photograph;
}

cv::Mat unreadable() { return cv::Mat(); }  // the photograph file holds no image

// Disc squares that start on the frame's first column and on its first row, with
// white margins beyond those edges that the calls cut off.
cv::Mat squareOnTheLeftEdgeBesideMargins() {
    return testing_support::withWhiteMargins(testing_support::drawPhotograph({1600, 1400}, {{{602, 700}, 600, 230}}),
                                             40, 30);
}
cv::Mat squareOnTheTopEdgeBesideMargins() {
    return testing_support::withWhiteMargins(testing_support::drawPhotograph({1600, 1400}, {{{599, 800}, 600, 230}}),
                                             40, 30);
}

struct PairCase : testing_support::NamedCase {
    cv::Mat (*photograph)();
    const char* photoName;  // its extension names the format it is stored in
    int cropX;
    int cropY;
    int saveFrame;
    int halfSize;
    const char* closeUpName;
    const char* frameName;
    const char* scoreName;
    // What the exports give, so that the table is known to reach every outcome.
    int foundStatus;
    bool radiusSet;
    int scoredStatus;
    std::size_t logLines;
    // The written files are all different, so the two parts may run side by side.
    bool distinctFiles;
};

const PairCase pairCases[] = {
    {"acceptedAtOnce", testing_support::oneDiscPhotograph, "photo.png", 0, 0, 0, 500, "closeup.png", "frame.png",
     "score.png", 1, true, 1, 0, true},
    {"acceptedAtOnceSavingTheFrameWithMargins", testing_support::oneDiscPhotograph, "photo.png", 31, 17, 1, 500,
     "closeup.png", "frame.png", "score.png", 1, true, 1, 0, true},
    {"squareOnTheFrameLeftEdgeBesideTheMargin", squareOnTheLeftEdgeBesideMargins, "photo.png", 40, 30, 1, 500,
     "closeup.png", "frame.png", "score.png", 1, true, 1, 0, true},
    {"squareOnTheFrameTopEdgeBesideTheMargin", squareOnTheTopEdgeBesideMargins, "photo.png", 40, 30, 1, 500,
     "closeup.png", "frame.png", "score.png", 1, true, 1, 0, true},
    {"acceptedAtOnceFromAJpeg", testing_support::oneDiscPhotograph, "photo.jpg", 0, 0, 1, 480, "closeup.jpg",
     "frame.bmp", "score.jpg", 1, true, 1, 0, true},
    {"acceptedOnTheRetry", testing_support::retryDiscPhotograph, "photo.png", 0, 0, 1, 500, "closeup.png", "frame.png",
     "score.png", 1, true, 1, 0, true},
    {"noCircle", testing_support::emptyPhotograph, "photo.png", 0, 0, 0, 500, "closeup.png", "frame.png", "score.png",
     -1, false, -1, 0, true},
    {"noCircleWithAFramePathOfNoFormat", testing_support::emptyPhotograph, "photo.png", 0, 0, 0, 500, "closeup.png",
     "frame.xyz", "score.png", -1, false, -1, 1, true},
    {"retryFailed", testing_support::dimDiscPhotograph, "photo.png", 0, 0, 0, 500, "closeup.png", "frame.png",
     "score.png", -1, false, -1, 0, true},
    {"retryFailedSavingTheFrame", testing_support::dimDiscPhotograph, "photo.png", 0, 0, 1, 500, "closeup.png",
     "frame.png", "score.png", -1, false, -1, 0, true},
    {"closeUpAcceptedScoreRetryFailed", redDiscPhotograph, "photo.png", 0, 0, 1, 500, "closeup.png", "frame.png",
     "score.png", 1, true, -1, 0, true},
    {"squarePastTheEdge", testing_support::edgeDiscPhotograph, "photo.png", 0, 0, 0, 500, "closeup.png", "frame.png",
     "score.png", -1, false, -1, 1, true},
    {"unreadableWithoutMargins", unreadable, "photo.png", 0, 0, 1, 500, "closeup.png", "frame.png", "score.png", -1,
     false, -1, 1, true},
    {"unreadableWithAMargin", unreadable, "photo.png", 3, 0, 1, 500, "closeup.png", "frame.png", "score.png", -1, false,
     -1, 0, true},
    {"marginPastThePhotograph", testing_support::oneDiscPhotograph, "photo.png", 0, 1401, 1, 500, "closeup.png",
     "frame.png", "score.png", -1, false, -1, 0, true},
    {"marginOfTheWholeWidth", testing_support::oneDiscPhotograph, "photo.png", 1600, 0, 1, 500, "closeup.png",
     "frame.png", "score.png", -1, false, -1, 1, true},
    {"closeUpPathOfNoFormat", testing_support::oneDiscPhotograph, "photo.png", 0, 0, 1, 500, "closeup.xyz", "frame.png",
     "score.png", -1, true, 1, 1, true},
    {"scorePathOfNoFormat", testing_support::oneDiscPhotograph, "photo.png", 0, 0, 1, 500, "closeup.png", "frame.png",
     "score.xyz", 1, true, -1, 0, true},
    {"halfSizeZero", testing_support::oneDiscPhotograph, "photo.png", 0, 0, 0, 0, "closeup.png", "frame.png",
     "score.png", -1, true, 1, 1, true},
    // One file written by both calls: the score's square, written second, is what
    // stays; in the frame-only outcomes the frame stays.
    {"scoreWrittenOverTheFrame", testing_support::oneDiscPhotograph, "photo.png", 0, 0, 1, 500, "closeup.png",
     "shared.png", "shared.png", 1, true, 1, 0, false},
    {"frameAloneInTheSharedFile", testing_support::emptyPhotograph, "photo.png", 0, 0, 0, 500, "closeup.png",
     "shared.png", "shared.png", -1, false, -1, 0, false},
};

struct Outputs {
    RecordBytes found;
    RecordBytes scored;
    std::map<std::string, std::string> files;  // every file of the folder by relative path
};

template <typename Calls>
Outputs runInScratchFolder(const PairCase& c, Calls&& calls) {
    const ScratchFolder folder;  // the working folder: relative paths and "D:/1.log" land in it
    const cv::Mat photograph = c.photograph();
    if (photograph.empty()) {
        testing_support::writeFile(c.photoName, "not an image\n");
    } else {
        testing_support::saveImage(c.photoName, photograph);
    }
    Outputs run;
    calls(run);
    run.files = testing_support::filesBelow(folder.path());  // the photograph and the log among them
    return run;
}

class PairedInspection : public ::testing::TestWithParam<PairCase> {
protected:
    quenlar::FindcirclesRequest findcirclesRequest() const {
        const PairCase& c = GetParam();
        return {c.photoName, c.closeUpName, c.frameName, c.saveFrame, "A-17", "lot 4", c.cropX, c.cropY, c.halfSize};
    }
    quenlar::GetscoreRequest getscoreRequest() const {
        const PairCase& c = GetParam();
        return {c.photoName, c.scoreName, 17, c.cropX, c.cropY};
    }

    Outputs viaExports() const {
        const PairCase& c = GetParam();
        return runInScratchFolder(c, [&](Outputs& run) {
            const auto& quenlar = testing_support::quenlar();
            run.found = testing_support::recordBytesOf([&] {
                return quenlar.findcircles(c.photoName, nullptr, nullptr, c.closeUpName, c.frameName, c.saveFrame,
                                           "A-17", "lot 4", c.cropX, c.cropY, c.halfSize);
            });
            run.scored = testing_support::recordBytesOf(
                [&] { return quenlar.getscore(c.photoName, nullptr, nullptr, c.scoreName, 17, c.cropX, c.cropY); });
        });
    }

    // The records as inspectBoth leaves them in storage filled with 0xA5 first, so
    // that a byte it left unset shows.
    Outputs viaInspectBoth(quenlar::Continuations continuations) const {
        return runInScratchFolder(GetParam(), [&](Outputs& run) {
            alignas(8) unsigned char storage[2][32];
            std::memset(storage, 0xA5, sizeof storage);
            quenlar::PairTrace trace;
            quenlar::inspectBoth(findcirclesRequest(), getscoreRequest(),
                                 *reinterpret_cast<InspectionResult*>(storage[0]),
                                 *reinterpret_cast<InspectionResult*>(storage[1]), continuations, &trace);
            std::memcpy(run.found.data(), storage[0], 32);
            std::memcpy(run.scored.data(), storage[1], 32);
            expectTheFilesOf(trace.written());
        });
    }

    // The images handed back are those the files hold: each one set only when its
    // file was written, with the pixels a lossless file reads back as; the
    // close-up and the square whenever their files were written.
    void expectTheFilesOf(const quenlar::WrittenImages& written) const {
        const PairCase& c = GetParam();
        const std::pair<const cv::Mat*, const char*> images[] = {
            {&written.closeUp, c.closeUpName}, {&written.frame, c.frameName}, {&written.scoredSquare, c.scoreName}};
        for (const auto& [image, name] : images) {
            SCOPED_TRACE(name);
            if (image->empty()) continue;
            ASSERT_TRUE(testing_support::fileExists(name));
            const std::string extension = std::filesystem::path(name).extension().string();
            if (c.distinctFiles && (extension == ".png" || extension == ".bmp")) {
                EXPECT_TRUE(testing_support::samePixels(cv::imread(name, cv::IMREAD_ANYCOLOR), *image));
            }
        }
        if (c.distinctFiles) {
            EXPECT_EQ(!written.closeUp.empty(), testing_support::fileExists(c.closeUpName));
            EXPECT_EQ(!written.scoredSquare.empty(), testing_support::fileExists(c.scoreName));
        }
    }
};

void expectSameRun(const Outputs& expected, const Outputs& actual) {
    EXPECT_EQ(actual.found, expected.found) << "findcircles record";
    EXPECT_EQ(actual.scored, expected.scored) << "getscore record";
    for (const auto& [name, bytes] : expected.files) {
        const auto file = actual.files.find(name);
        if (file == actual.files.end()) {
            ADD_FAILURE() << name << " is missing";
        } else {
            EXPECT_TRUE(file->second == bytes)
                << name << " differs (" << file->second.size() << " bytes against " << bytes.size() << ")";
        }
    }
    for (const auto& [name, bytes] : actual.files) {
        EXPECT_TRUE(expected.files.count(name) == 1) << name << " is written in addition";
    }
}

TEST_P(PairedInspection, GivesTheRecordsFilesAndLogOfTheTwoExportsOneAfterTheOther) {
    const PairCase& c = GetParam();
    const Outputs exports = viaExports();
    {
        SCOPED_TRACE("the outcome the exports give");
        InspectionResult found;
        InspectionResult scored;
        std::memcpy(&found, exports.found.data(), 32);
        std::memcpy(&scored, exports.scored.data(), 32);
        EXPECT_EQ(found.status, c.foundStatus);
        EXPECT_EQ(found.radius != -1, c.radiusSet) << "radius " << found.radius;
        EXPECT_EQ(scored.status, c.scoredStatus);
        const auto log = exports.files.find("D:/1.log");
        const std::size_t lines =
            log == exports.files.end()
                ? 0
                : static_cast<std::size_t>(std::count(log->second.begin(), log->second.end(), '\n'));
        EXPECT_EQ(lines, c.logLines);
    }
    {
        SCOPED_TRACE("one after the other");
        expectSameRun(exports, viaInspectBoth(quenlar::Continuations::oneAfterTheOther));
    }
    if (c.distinctFiles) {
        SCOPED_TRACE("side by side");
        expectSameRun(exports, viaInspectBoth(quenlar::Continuations::sideBySide));
    }
}

INSTANTIATE_TEST_SUITE_P(OneDecode, PairedInspection, ::testing::ValuesIn(pairCases), testing_support::CaseName());

TEST(OneDecode, RequestsForDifferentPhotographsOrMarginsRunEachOnItsOwn) {
    const ScratchFolder folder;
    testing_support::saveImage("disc.png", testing_support::oneDiscPhotograph());
    testing_support::saveImage("empty.png", testing_support::emptyPhotograph());
    InspectionResult found;
    InspectionResult scored;
    quenlar::inspectBoth({"empty.png", "closeup.png", "frame.png", 0, "", "", 0, 0, 500},
                         {"disc.png", "score.png", 1, 0, 0}, found, scored);
    EXPECT_EQ(found.status, -1);
    EXPECT_EQ(scored.status, 1);
    EXPECT_TRUE(testing_support::fileExists("frame.png"));  // no circle in empty.png
    EXPECT_FALSE(testing_support::fileExists("closeup.png"));
    EXPECT_TRUE(testing_support::fileExists("score.png"));

    quenlar::inspectBoth({"disc.png", "closeup2.png", "frame2.png", 0, "", "", 0, 0, 500},
                         {"disc.png", "score2.png", 1, 1601, 0}, found, scored);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(scored.status, -1);  // its margin does not fit the photograph
    EXPECT_FALSE(testing_support::fileExists("score2.png"));
}

}  // namespace
