// findcircles through the export bound by name: every record byte, and every file
// each outcome writes or leaves alone; then its close-up stage on its own: side,
// gamma curve, sharpening and caption boxes.
#include "calls.h"
#include "disc_locator.h"
#include "named_case.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>

using testing_support::expectedRecordBytes;
using testing_support::fileExists;
using testing_support::logLines;
using testing_support::RecordBytes;
using testing_support::recordBytesOf;
using testing_support::saveImage;
using testing_support::ScratchFolder;

namespace {

// One findcircles call; null texts are asked for explicitly.
struct Call {
    std::string imagePath;
    std::string outputPath;
    std::string framePath;
    std::int32_t saveFrame = 0;
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
    std::int32_t halfSize = 500;
    // Raw pointers, so a test can set a caption to null directly; the two paths are strings and
    // need the flags below for that.
    const char* caption1 = "first";
    const char* caption2 = "second";
    bool nullImagePath = false;
    bool nullFramePath = false;
    const void* spare = nullptr;

    // Reads the fields at the moment of the call, so a test can change one field and run the same
    // Call again. Files from an earlier run stay in place unless the test removes them.
    RecordBytes run() const {
        return recordBytesOf([&] {
            return testing_support::quenlar().findcircles(
                nullImagePath ? nullptr : imagePath.c_str(), spare, spare, outputPath.c_str(),
                nullFramePath ? nullptr : framePath.c_str(), saveFrame, caption1, caption2, cropX, cropY, halfSize);
        });
    }
};

// The locator's own result on a photograph file, the oracle for radius and frame;
// the frames stand as far as the locator got when it raised.
quenlar::DiscFrames locate(const std::string& path, int cropX = 0, int cropY = 0) {
    // Declared outside the try so that whatever the locator filled in before raising is still
    // returned.
    quenlar::DiscFrames frames;
    try {
        quenlar::locateDisc(path, cropX, cropY, quenlar::findcirclesSettings, frames);
    } catch (const cv::Exception&) {
    }
    return frames;
}

const RecordBytes initialRecord = expectedRecordBytes(-1, -1.0, -1);

// Each test gets a fresh scratch folder holding its photograph, its outputs and the failure log,
// so a file found there was written by that test alone.
class Findcircles : public ::testing::Test {
protected:
    ScratchFolder folder;

    Call callOn(const cv::Mat& photograph) {
        Call call;
        call.imagePath = saveImage(folder.file("photo.png"), photograph);
        call.outputPath = folder.file("closeup.png");
        call.framePath = folder.file("frame.png");
        return call;
    }
};

// --- the outcomes, one row each -------------------------------------------

enum class Radius { none, accepted };

// The photograph is held as a function, so it is drawn when the row runs and not while the table
// is initialised.
struct OutcomeCase : testing_support::NamedCase {
    cv::Mat (*photograph)();
    std::int32_t saveFrame;
    const char* outputName;
    const char* frameName;
    std::int32_t status;
    Radius radius;
    bool closeUpWritten;
    bool frameWritten;
    bool logged;  // one failure-log line holding the frame path
};

// A status of -1 does not by itself mean a log line: finding no circle, or nothing on the retry,
// is a plain result and leaves no log, while an edge overrun or a failed write adds one. The
// radius stays in the record once the disc is accepted, even if a later write fails.
const OutcomeCase outcomeCases[] = {
    {"acceptedAtOnce", testing_support::oneDiscPhotograph, 0, "closeup.png", "frame.png", 1, Radius::accepted, true,
     false, false},
    {"acceptedAtOnceSavesTheFrame", testing_support::oneDiscPhotograph, 1, "closeup.png", "frame.png", 1,
     Radius::accepted, true, true, false},
    {"acceptedOnTheRetry", testing_support::retryDiscPhotograph, 1, "closeup.png", "frame.png", 1, Radius::accepted,
     true, true, false},
    {"noCircleSavesTheFrameAlways", testing_support::emptyPhotograph, 0, "closeup.png", "frame.png", -1, Radius::none,
     false, true, false},
    {"retryFailedWithoutFrame", testing_support::dimDiscPhotograph, 0, "closeup.png", "frame.png", -1, Radius::none,
     false, false, false},
    {"retryFailedSavesTheFrameOnRequest", testing_support::dimDiscPhotograph, 1, "closeup.png", "frame.png", -1,
     Radius::none, false, true, false},
    {"squarePastTheEdge", testing_support::edgeDiscPhotograph, 0, "closeup.png", "frame.png", -1, Radius::none, false,
     true, true},
    {"unknownOutputExtension", testing_support::oneDiscPhotograph, 0, "closeup.xyz", "frame.png", -1, Radius::accepted,
     false, true, true},
    {"missingOutputFolder", testing_support::oneDiscPhotograph, 0, "missing/closeup.png", "frame.png", -1,
     Radius::accepted, false, true, true},
    // OpenCV's WebP writer reports success here without writing anything.
    {"missingOutputFolderWebp", testing_support::oneDiscPhotograph, 0, "missing/closeup.webp", "frame.png", -1,
     Radius::accepted, false, true, true},
    {"requestedWebpFrameNotWritten", testing_support::oneDiscPhotograph, 1, "closeup.png", "missing/frame.webp", -1,
     Radius::accepted, true, false, true},
    // The close-up is written, then the requested frame is not: a failure, logged.
    {"requestedFrameNotWritten", testing_support::oneDiscPhotograph, 1, "closeup.png", "missing/frame.png", -1,
     Radius::accepted, true, false, true},
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FindcirclesOutcome : public Findcircles, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FindcirclesOutcome, GivesItsRecordAndFiles) {
    const OutcomeCase& row = GetParam();
    Call call = callOn(row.photograph());
    call.saveFrame = row.saveFrame;
    call.outputPath = folder.file(row.outputName);
    call.framePath = folder.file(row.frameName);

    // The expected radius comes from the locator run directly on the same file, so no row carries
    // a fixed number.
    const int radius = row.radius == Radius::accepted ? locate(call.imagePath).roundedRadius : -1;
    if (row.radius == Radius::accepted) {
        // Without this a locator that found nothing would hand its own failure value to the
        // comparison below as the expected radius.
        ASSERT_GT(radius, 0);
    }

    EXPECT_EQ(call.run(), expectedRecordBytes(row.status, -1.0, radius));
    EXPECT_EQ(fileExists(call.outputPath), row.closeUpWritten);
    EXPECT_EQ(fileExists(call.framePath), row.frameWritten);
    if (row.logged) {
        // The whole log is compared, so a second line fails as much as a missing one.
        EXPECT_EQ(logLines(folder.logPath()), std::vector<std::string>{call.framePath});
    } else {
        EXPECT_FALSE(fileExists(folder.logPath()));
    }

    if (row.closeUpWritten) {
        // IMREAD_UNCHANGED keeps the stored channel count; the default mode would turn a grey file
        // into three channels and defeat the check below.
        const cv::Mat closeUp = cv::imread(call.outputPath, cv::IMREAD_UNCHANGED);
        // The rows keep the default half size of 500, hence a side of 1000.
        EXPECT_EQ(closeUp.size(), cv::Size(1000, 1000));
        EXPECT_EQ(closeUp.channels(), 1);
    }
    if (row.frameWritten) {
        // The smoothed grey frame as the locator made it, never the binarised one.
        const cv::Mat frame = cv::imread(call.framePath, cv::IMREAD_UNCHANGED);
        // The rows that write a frame use PNG, which is lossless, so the difference must be
        // exactly 0. Size and type are asserted first because cv::norm raises on a mismatch.
        const cv::Mat expected = locate(call.imagePath).smoothedGreyFrame;
        ASSERT_EQ(frame.size(), expected.size());
        ASSERT_EQ(frame.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(frame, expected, cv::NORM_INF), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Findcircles, FindcirclesOutcome, ::testing::ValuesIn(outcomeCases),
                         testing_support::CaseName());

// --- arguments -------------------------------------------------------------

TEST_F(Findcircles, MarginsAreCutFromTheLeftAndTopAndTheFrameIsUpsideDown) {
    cv::Mat photograph = testing_support::oneDiscPhotograph();
    // A bright mark just inside the margins, top left of what remains.
    photograph(cv::Rect(37 + 5, 23 + 5, 20, 10)).setTo(cv::Scalar::all(255));
    Call call = callOn(photograph);
    call.cropX = 37;
    call.cropY = 23;
    call.saveFrame = 1;

    // The locator gets the same margins as the call, so both work on the same cropped picture.
    const int radius = locate(call.imagePath, 37, 23).roundedRadius;
    EXPECT_EQ(call.run(), expectedRecordBytes(1, -1.0, radius));
    const cv::Mat frame = cv::imread(call.framePath, cv::IMREAD_UNCHANGED);
    // The mark starts at (42, 28) in the photograph, so after the crop it covers columns 5 to 24
    // and rows 5 to 14.
    ASSERT_EQ(frame.size(), cv::Size(1600 - 37, 1400 - 23));
    // Upside down: the mark is at the bottom left, left and right unchanged.
    const int bottom = frame.rows - 1;
    // The flip sends row y to bottom - y: with 1377 rows, bottom is 1376 and the mark's row 10
    // lands on row 1366. Column 15 stays where it was.
    EXPECT_GT(frame.at<uchar>(bottom - 10, 15), 200);
    // The same spot without the flip must be dark, or a frame saved the right way up would pass.
    EXPECT_LT(frame.at<uchar>(10, 15), 60);
}

TEST_F(Findcircles, OnlySaveFrameOneSavesTheFrameOnSuccess) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    for (const std::int32_t saveFrame : {0, 2, -1, INT_MIN, INT_MAX, 1}) {
        // Clears the previous round's frame, so the check below sees only what this call wrote. In
        // the first round there is nothing to remove and the result is ignored.
        std::remove(call.framePath.c_str());
        call.saveFrame = saveFrame;
        // Byte 0 is the low byte of the status: 1 on success, 255 for a status of -1.
        EXPECT_EQ(call.run()[0], 1);
        EXPECT_EQ(fileExists(call.framePath), saveFrame == 1) << "saveFrame " << saveFrame;
    }
}

TEST_F(Findcircles, HalfSizeOutsideThePositiveSideRangeFailsAfterAcceptance) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    const int radius = locate(call.imagePath).roundedRadius;
    std::vector<std::string> expectedLog;
    // The side is twice the half size and must be positive and fit an int. 1 << 30 is the first
    // value that fails from above, as doubling it gives INT_MAX + 1.
    for (const std::int32_t halfSize : {0, -5, INT_MIN, 1 << 30, INT_MAX}) {
        call.halfSize = halfSize;
        EXPECT_EQ(call.run(), expectedRecordBytes(-1, -1.0, radius)) << "halfSize " << halfSize;
        EXPECT_FALSE(fileExists(call.outputPath)) << "halfSize " << halfSize;
        // The log is not cleared between rounds, so it grows by one frame path per call to five
        // lines in the end.
        expectedLog.push_back(call.framePath);
    }
    EXPECT_EQ(logLines(folder.logPath()), expectedLog);
    // saveFrame is still 0 here: a failure after acceptance writes the frame without being asked.
    EXPECT_TRUE(fileExists(call.framePath));
}

TEST_F(Findcircles, SmallHalfSizeGivesASmallCloseUp) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    call.halfSize = 150;
    EXPECT_EQ(call.run()[0], 1);
    EXPECT_EQ(cv::imread(call.outputPath, cv::IMREAD_UNCHANGED).size(), cv::Size(300, 300));
}

// Pins the order of the two writes: the close-up goes first and the frame replaces it. The size
// tells them apart, 1600 x 1400 for the frame against 1000 x 1000 for the close-up.
TEST_F(Findcircles, OutputPathEqualToFramePathEndsHoldingTheFrame) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    call.outputPath = call.framePath;
    call.saveFrame = 1;
    EXPECT_EQ(call.run()[0], 1);
    EXPECT_EQ(cv::imread(call.framePath, cv::IMREAD_UNCHANGED).size(), cv::Size(1600, 1400));
}

TEST_F(Findcircles, MarginOutsideThePhotographReturnsTheInitialRecordAndWritesNothing) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    // The photograph is 1600 x 1400, so 1601 and 1401 are the first margins past its edges. A
    // margin equal to the full width is still a valid crop and fails later, as the whole-width
    // test shows.
    const std::int32_t margins[][2] = {{-1, 0}, {0, -1}, {1601, 0}, {0, 1401}, {INT_MIN, INT_MAX}};
    for (const auto& margin : margins) {
        call.cropX = margin[0];
        call.cropY = margin[1];
        EXPECT_EQ(call.run(), initialRecord) << margin[0] << ", " << margin[1];
    }
    // An unreadable photograph with a margin fails at the crop as well.
    call.imagePath = folder.file("missing.png");
    // The margin matters: with none, an empty path gets past the crop, fails at the grey
    // conversion and leaves a log line, as NullImagePathIsTheEmptyPath checks.
    call.cropX = 1;
    call.cropY = 0;
    EXPECT_EQ(call.run(), initialRecord);

    EXPECT_FALSE(fileExists(call.framePath));
    EXPECT_FALSE(fileExists(call.outputPath));
    // Checked after all the calls above, so none of them may have logged. A failure at the crop
    // differs in this from one at the grey conversion.
    EXPECT_FALSE(fileExists(folder.logPath()));
}

TEST_F(Findcircles, WholeWidthMarginFailsAtTheGreyConversionAndIsLogged) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    // Cutting 1600 of 1600 columns leaves a picture of width 0, which the crop accepts and the
    // grey conversion does not.
    call.cropX = 1600;
    EXPECT_EQ(call.run(), initialRecord);
    EXPECT_EQ(logLines(folder.logPath()), std::vector<std::string>{call.framePath});
    EXPECT_FALSE(fileExists(call.framePath));  // the frame is empty: nothing to save
}

TEST_F(Findcircles, NullImagePathIsTheEmptyPath) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    call.imagePath = "";
    const RecordBytes fromEmpty = call.run();
    // The flag takes precedence over imagePath in run(), so the second call passes a real null
    // pointer.
    call.nullImagePath = true;
    const RecordBytes fromNull = call.run();
    EXPECT_EQ(fromEmpty, initialRecord);
    EXPECT_EQ(fromNull, initialRecord);
    // Both fail at the grey conversion: one line each.
    EXPECT_EQ(logLines(folder.logPath()), (std::vector<std::string>{call.framePath, call.framePath}));
}

TEST_F(Findcircles, NullFramePathLogsAnEmptyLine) {
    Call call = callOn(testing_support::edgeDiscPhotograph());
    // This photograph fails with its square past the edge, a case that logs the frame path, so the
    // null path has to appear in the log.
    call.nullFramePath = true;
    EXPECT_EQ(call.run(), initialRecord);
    // The raw bytes are compared to show that the line break is written even when the path has no
    // characters.
    EXPECT_EQ(testing_support::readFile(folder.logPath()), "\n");
}

TEST_F(Findcircles, NullCaptionsDrawAsEmptyOnes) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    call.caption1 = "";
    call.caption2 = "";
    ASSERT_EQ(call.run()[0], 1);
    // Read before the second call, which writes to the same path.
    const cv::Mat fromEmpty = cv::imread(call.outputPath, cv::IMREAD_UNCHANGED);
    call.caption1 = nullptr;
    call.caption2 = nullptr;
    ASSERT_EQ(call.run()[0], 1);
    const cv::Mat fromNull = cv::imread(call.outputPath, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(cv::norm(fromEmpty, fromNull, cv::NORM_INF), 0.0);
    // The boxes stand empty.
    EXPECT_EQ(cv::countNonZero(fromNull(cv::Rect(10, 830, 90, 30)) != 210), 0);
}

TEST_F(Findcircles, SpareArgumentsAreNeverRead) {
    Call call = callOn(testing_support::oneDiscPhotograph());
    const RecordBytes withNull = call.run();
    // A readable address first: if its contents were used, the record could change without a
    // crash.
    int unrelated = 7;
    call.spare = &unrelated;
    EXPECT_EQ(call.run(), withNull);
    // Not the address of any object here, so a call that followed the pointer would most likely
    // crash. The test itself never dereferences it.
    call.spare = reinterpret_cast<const void*>(std::uintptr_t{0xdeadbeef});
    EXPECT_EQ(call.run(), withNull);
}

}  // namespace

// ---- the close-up --------------------------------------------------------------

namespace {

// A side of 0 can mark the raising rows because the smallest valid side is 2, from a half size of
// 1.
struct SideCase : testing_support::NamedCase {
    std::int32_t halfSize;
    int side;  // 0: raises
};

class CloseUpSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(CloseUpSide, IsTwiceTheHalfSizeOrRaises) {
    if (GetParam().side == 0) {
        EXPECT_THROW(quenlar::closeUpSide(GetParam().halfSize), cv::Exception);
    } else {
        EXPECT_EQ(quenlar::closeUpSide(GetParam().halfSize), GetParam().side);
    }
}

// The limits are tested from both sides: (1 << 30) - 1 doubles to 2147483646, which is INT_MAX -
// 1, and one more no longer fits.
const SideCase sideCases[] = {
    {"fiveHundred", 500, 1000},
    {"one", 1, 2},
    {"largestThatDoubles", (1 << 30) - 1, INT_MAX - 1},
    {"zero", 0, 0},
    {"negative", -3, 0},
    {"intMin", INT_MIN, 0},
    {"firstThatOverflows", 1 << 30, 0},
    {"intMax", INT_MAX, 0},
};

INSTANTIATE_TEST_SUITE_P(CloseUp, CloseUpSide, ::testing::ValuesIn(sideCases), testing_support::CaseName());

cv::Mat closeUpOf(const cv::Mat& square, int side, const std::string& caption1 = "", const std::string& caption2 = "") {
    // makeCloseUp releases the Mat it is given. This second header shares the pixels, so only the
    // handle is emptied and the caller can pass the same square again.
    cv::Mat handle = square;
    return quenlar::makeCloseUp(handle, side, caption1, caption2);
}

TEST(CloseUp, GammaCurveMapsUniformLevels) {
    // The ends of the range stay fixed and the levels between them are raised, for example 100 to
    // 119.
    const int levels[][2] = {{0, 0}, {50, 67}, {100, 119}, {150, 165}, {200, 209}, {255, 255}};
    for (const auto& level : levels) {
        // Larger than the side, so the level must also survive the resize. Sharpening leaves a
        // flat area alone, since 5 times a level minus its four equal neighbours is the level
        // itself.
        const cv::Mat square(1200, 1200, CV_8UC1, cv::Scalar(level[0]));
        const cv::Mat closeUp = closeUpOf(square, 1000);
        // Away from the boxes a flat area keeps its brightened level.
        EXPECT_EQ(closeUp.at<uchar>(400, 500), level[1]) << "level " << level[0];
        EXPECT_EQ(closeUp.at<uchar>(0, 0), level[1]) << "level " << level[0];
    }
}

TEST(CloseUp, IsResizedToTheSideWithOneChannelAndReleasesTheSquare) {
    cv::Mat frame(1500, 1500, CV_8UC1, cv::Scalar(100));
    // A view into the frame that shares its pixels, so drawing into the square would show up in
    // the frame below.
    cv::Mat square = frame(cv::Rect(10, 20, 1202, 1202));
    const cv::Mat closeUp = quenlar::makeCloseUp(square, 600, "a", "b");
    EXPECT_EQ(closeUp.size(), cv::Size(600, 600));
    EXPECT_EQ(closeUp.type(), CV_8UC1);
    EXPECT_TRUE(square.empty());
    // The frame under the square is never drawn into.
    EXPECT_EQ(cv::countNonZero(frame != 100), 0);
}

TEST(CloseUp, SharpensAStepWithTheCrossKernel) {
    // Left half 100 (119 after gamma), right half 150 (165): across the step the
    // kernel gives 5*119 - (3*119 + 165) = 73 and 5*165 - (3*165 + 119) = 211.
    cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(100));
    // colRange excludes its end and gives a view, so this fills columns 500 to 999 of the square
    // itself.
    square.colRange(500, 1000).setTo(cv::Scalar(150));
    // The side equals the square's own, so resizing does not blur the step and it stays between
    // columns 499 and 500.
    const cv::Mat closeUp = closeUpOf(square, 1000);
    // One column from the step all four neighbours are still 119, so 5*119 - 4*119 leaves the
    // level unchanged.
    EXPECT_EQ(closeUp.at<uchar>(300, 498), 119);
    EXPECT_EQ(closeUp.at<uchar>(300, 499), 73);
    EXPECT_EQ(closeUp.at<uchar>(300, 500), 211);
    EXPECT_EQ(closeUp.at<uchar>(300, 501), 165);
    // The mirrored border keeps the outermost row and column at their level.
    EXPECT_EQ(closeUp.at<uchar>(0, 0), 119);
    EXPECT_EQ(closeUp.at<uchar>(999, 999), 165);
}

TEST(CloseUp, EmptyCaptionsLeaveTwoPlainBoxesAtFixedPixels) {
    const cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(0));
    const cv::Mat closeUp = closeUpOf(square, 1000);
    cv::Mat expected(1000, 1000, CV_8UC1, cv::Scalar(0));
    // Ranges exclude their end: box 1 covers rows 830 to 859 and columns 10 to 99, box 2 the same
    // rows and columns 775 to 904. The flat 210 up to the edge also shows that the boxes are drawn
    // after sharpening, which would turn an edge pixel into 5*210 - 3*210 = 420, cut to 255.
    expected(cv::Range(830, 860), cv::Range(10, 100)).setTo(210);
    expected(cv::Range(830, 860), cv::Range(775, 905)).setTo(210);
    EXPECT_EQ(cv::norm(closeUp, expected, cv::NORM_INF), 0.0);
}

TEST(CloseUp, CaptionsAreBlackOnTheirBoxesAndBoxTwoCoversAnOverlongCaptionOne) {
    const cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(0));
    // Long enough to reach box 2, so the order of drawing makes a difference there.
    const std::string longCaption(60, 'W');
    const cv::Mat closeUp = closeUpOf(square, 1000, longCaption, "B");

    const cv::Mat box1 = closeUp(cv::Range(830, 860), cv::Range(10, 100));
    EXPECT_GT(cv::countNonZero(box1 == 0), 50);  // caption 1 drawn in black
    // Caption 1 runs on past its box over the image, in black on black, and box 2
    // is drawn over it: box 2 holds only its own caption.
    const cv::Mat box2Alone = closeUpOf(square, 1000, "", "B");
    // The region takes in ten rows above and below box 2. Drawing caption 1 after box 2 would
    // leave black strokes in it and break the match.
    EXPECT_EQ(cv::norm(closeUp(cv::Range(820, 870), cv::Range(775, 905)),
                       box2Alone(cv::Range(820, 870), cv::Range(775, 905)), cv::NORM_INF),
              0.0);
    // The caption's baseline is row 853: nothing of a capital reaches below it
    // beyond the stroke's thickness.
    EXPECT_EQ(cv::countNonZero(closeUp(cv::Range(856, 860), cv::Range(20, 100)) == 0), 0);
    // Ink just above the baseline proves that the caption reaches down here, so the empty rows
    // checked before are not empty merely because no text was drawn.
    EXPECT_GT(cv::countNonZero(closeUp(cv::Range(850, 853), cv::Range(20, 100)) == 0), 0);
}

TEST(CloseUp, SmallSidesDrawOnlyWhatFallsInside) {
    const cv::Mat square(1000, 1000, CV_8UC1, cv::Scalar(0));
    // From side 830 down both boxes lie wholly outside.
    const cv::Mat small = closeUpOf(square, 830, "caption", "caption");
    // The boxes start at row 830 and the last row here is 829. Black captions cannot show on a
    // black square, so this count speaks for the boxes.
    EXPECT_EQ(cv::countNonZero(small), 0);
    // At side 850 the boxes are cut at the bottom edge; box 2 also at the right.
    const cv::Mat cut = closeUpOf(square, 850);
    // Rows 830 to 849 of the boxes remain, and of box 2 only columns 775 to 849, so these two
    // pixels are the last visible row of each box, the second also in the last column.
    EXPECT_EQ(cut.at<uchar>(849, 10), 210);
    EXPECT_EQ(cut.at<uchar>(849, 849), 210);
    // Row 829 lies directly above box 1 and keeps the square's level, so a smaller side cuts the
    // boxes off without moving them up.
    EXPECT_EQ(cut.at<uchar>(829, 50), 0);
}

}  // namespace
