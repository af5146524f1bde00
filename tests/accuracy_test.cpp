// Every record byte, every pixel of every written file and every failure-log
// line of the three image exports, bound by name, held against the reference
// chain (the documented steps as plain OpenCV calls) on drawn photographs,
// stored as BMP, PNG and JPEG (the last two decoded by the library itself). The
// photographs sit at the constants where a drawing can: the ends of the ratio
// band, the retry thresholds, the ends of the radius bands, radii that round
// half to even, squares that start on the frame's edge, captions that reach the
// box edges and close-ups whose boxes fall partly outside.
#include "diagnostics.h"
#include "photograph_warnings.h"
#include "named_case.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "reference_chain.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using reference_chain::Located;
using reference_chain::LocatorTrace;
using testing_support::RadialDisc;
using testing_support::RecordBytes;
using testing_support::recordBytesOf;
using testing_support::Scene;
using testing_support::ScratchFolder;

namespace {

// ---- comparing with the reference chain ------------------------------------

bool lossless(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension == ".png" || extension == ".bmp";
}

// Where two images of one size differ, for the failure message.
std::string differenceOf(const cv::Mat& written, const cv::Mat& expected) {
    std::ostringstream text;
    if (written.size() != expected.size() || written.type() != expected.type()) {
        text << "written " << written.size() << " type " << written.type() << ", expected " << expected.size()
             << " type " << expected.type();
        return text.str();
    }
    cv::Mat difference;
    cv::absdiff(written, expected, difference);
    cv::Mat perPixel = difference.reshape(1, static_cast<int>(difference.total()));
    cv::reduce(perPixel, perPixel, 1, cv::REDUCE_MAX);
    perPixel = perPixel.reshape(1, written.rows);
    std::vector<cv::Point> differing;
    cv::findNonZero(perPixel, differing);
    text << differing.size() << " pixels differ";
    if (!differing.empty()) {
        const cv::Point at = differing.front();
        text << ", first at " << at << ": written " << written.row(at.y).col(at.x).reshape(1, 1) << ", expected "
             << expected.row(at.y).col(at.x).reshape(1, 1);
    }
    return text.str();
}

// The folder must hold what it held before plus exactly the reference's files
// (and the failure log when the reference logs), each with the reference's
// pixels, and for lossless formats its bytes.
void expectWrittenAsTheReference(const ScratchFolder& folder, const std::set<std::string>& before,
                                 const reference_chain::Outcome& expected) {
    std::set<std::string> tree = before;
    for (const auto& [path, file] : expected.files) {
        tree.insert(std::filesystem::relative(path, folder.path()).string());
    }
    if (!expected.logLines.empty()) tree.insert("D:/1.log");
    EXPECT_EQ(testing_support::treeOf(folder.path()), tree);

    for (const auto& [path, file] : expected.files) {
        const std::string bytes = testing_support::readFile(path);
        const cv::Mat written = cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_UNCHANGED);
        const cv::Mat wanted = cv::imdecode(file.bytes, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(wanted.empty()) << path;
        EXPECT_TRUE(!written.empty() && testing_support::samePixels(written, wanted))
            << path << ": " << differenceOf(written, wanted);
        if (lossless(path)) {
            EXPECT_TRUE(bytes == std::string(file.bytes.begin(), file.bytes.end()))
                << path << ": the bytes differ from the writer's for these pixels";
        }
    }
    EXPECT_EQ(testing_support::logLines(folder.logPath()), expected.logLines);
}

std::string describe(const LocatorTrace& trace) {
    std::ostringstream text;
    text.precision(9);
    text << "located " << static_cast<int>(trace.located) << "; first search";
    for (const cv::Vec3f& c : trace.firstCircles) text << " " << c;
    text << "; retry";
    for (const cv::Vec3f& c : trace.retryCircles) text << " " << c;
    for (std::size_t i = 0; i < trace.checkedSquares.size(); ++i) {
        text << "; square " << trace.checkedSquares[i];
        if (i < trace.ratios.size()) text << " ratio " << trace.ratios[i];
    }
    text << "; score " << trace.score;
    return text.str();
}

// An accepted disc's chosen circle follows the disc's edge: explain does not
// warn of it, and the row carries no warning.
void expectOnTheDiscEdge(const std::string& photo, int cropX, int cropY) {
    const quenlar::PairTrace traces = quenlar::locateBoth(photo, cropX, cropY);
    const inspect::Diagnosis diagnosis = inspect::diagnose(traces, cropX, cropY, false);
    for (const inspect::CallDiagnosis* call : {&diagnosis.findcircles, &diagnosis.getscore}) {
        if (call->edgeSupport < 0) continue;  // that call accepted no disc
        EXPECT_GE(call->edgeSupport, inspect::edgeSupportWarning);
        EXPECT_FALSE(call->edgeWarning);
    }
    inspect::WarningMeasures measures;
    const inspect::PhotographWarnings warnings = inspect::measureWarnings(traces, cropX, cropY, false, &measures);
    EXPECT_EQ(inspect::warningsColumn(warnings), "") << "edge following " << measures.findcirclesEdge << " / "
                                                     << measures.getscoreEdge << ", grain " << measures.grain;
}

// ---- the photographs ---------------------------------------------------------

using testing_support::drawScene;
using testing_support::plainDisc;

cv::Scalar grey(double level) { return cv::Scalar::all(level); }

// Where a point of the flipped frame lies in a photograph of `height` rows cut
// with no margins.
cv::Point2d fromFrame(int height, double x, double y) { return {x, height - 1 - y}; }

// The search puts the circle at radius 534.5, which rounds to 534, the even
// neighbour; taken with margins 13 and 8.
cv::Mat halfEvenDisc() {
    return drawScene({{1163, 1158}, {30, 20, 15}, {plainDisc({588.3, 582.6}, 534.6, {200, 230, 170})}});
}

// A square photograph of one violet disc on a dark frame.
cv::Mat violetDisc(int side, cv::Point2d centre, double radius) {
    return drawScene({{side, side}, {40, 25, 20}, {plainDisc(centre, radius, {210, 180, 240})}, 6, 7});
}

// Drawn at radius 529.5, below the band: the circle comes out at 531.2,
// pressed against the band's lower end.
cv::Mat lowerEndDisc() { return violetDisc(1150, {575, 575}, 529.5); }

// Drawn at radius 670: the circle comes out at 668.3, the band's last bin.
cv::Mat upperEndDisc() { return violetDisc(1400, {700, 700}, 670); }

// The circle lands at (538.5, 538.5) with radius 538.7, so centre minus rounded
// radius is -0.5 on both axes, truncated to 0: the square starts on the frame's
// corner.
cv::Mat cornerDisc() { return violetDisc(1150, {538, 608}, 540.3); }

// The circle lands at (541.5, 541.5) with radius 542.6: -1.5 on both axes, so the
// square starts one column and one row outside the frame.
cv::Mat pastTheEdgeDisc() { return violetDisc(1150, {539, 605.5}, 540.3); }

// A dim disc (50): its square fails the ratio, and binarised at 70 nothing of
// it is left that passes.
cv::Mat dimDisc() { return drawScene({{1150, 1150}, grey(20), {plainDisc({575.5, 574.5}, 545, grey(50))}, 6, 31}); }

// A faint disc (80 on 60) whose edge falls to 61 over its last 7 pixels: so few
// edge points pass the detector that the circle's centre collects barely more
// votes than the threshold of 100 asks, and one vote more would move it.
cv::Mat faintDisc() {
    const RadialDisc disc{{575.5, 574.5}, {{538, grey(80), grey(80), true}, {545, grey(80), grey(61), true}}};
    return drawScene({{1150, 1150}, grey(60), {disc}, 0});
}

// A disc whose square holds every grey level, so that each of the gamma curve's
// 256 levels reaches the close-up: a flat core at 255 falling to 61 over its
// inner 250 pixels, flat at 200 out to its edge at 545, and around it a ramp
// from 60 down to the background's 0.
cv::Mat everyLevelDisc() {
    const RadialDisc disc{{575.3, 574.8},
                          {{40, grey(255), grey(255), true},
                           {250, grey(255), grey(61)},
                           {545, grey(200), grey(200)},
                           {700, grey(60), grey(0)}}};
    return drawScene({{1150, 1150}, grey(0), {disc}, 4, 19});
}

cv::Mat noDisc() { return drawScene({{1150, 1150}, {30, 40, 50}, {}, 6, 37}); }

// A disc at `threshold` + 1 inside a ring at `threshold`, both flat and joined
// by ramps too gentle for the edge detector, in a dim ring at `threshold` - 20
// whose outer edge is the only one the first search sees. Its square is
// mostly dark (a dark core of level `threshold` - 10 fills the middle), so the
// frame is binarised at `threshold`: then the disc stands alone, at radius 560,
// and its square passes. One level lower and the ring joins the disc (a circle
// of 571); one level higher and nothing is left.
cv::Mat retryAtThreshold(double threshold) {
    const double t = threshold;
    const RadialDisc disc{{700.4, 699.3},
                          {{320, grey(t - 10), grey(t - 10), true},
                           {331, grey(t - 10), grey(t + 1), true},
                           {560, grey(t + 1), grey(t + 1), true},
                           {570, grey(t), grey(t), true},
                           {590, grey(t), grey(t - 20), true},
                           {660, grey(t - 20), grey(t - 20)}}};
    return drawScene({{1400, 1400}, {30, 20, 10}, {disc}, 3, 11});
}

// Two discs 1500 apart in a frame too low for the larger one, so the smaller
// one, whole, has the most edge points and comes first. `smallX` and `smallY`
// place it in the frame. The larger one's radius is the last radius of the list.
cv::Mat twoDiscs(double smallX, double smallY) {
    const int height = 1100;
    return drawScene({{2400, height},
                      {35, 25, 15},
                      {plainDisc(fromFrame(height, smallX, smallY), 531.5, {200, 220, 240}),
                       plainDisc(fromFrame(height, smallX + 1505, 550), 661, {240, 210, 190})},
                      6,
                      3});
}
// Both centre coordinates of the first circle are below the last radius: the
// choice passes on to the larger disc, whose square leaves the frame.
cv::Mat choiceInTheCorner() { return twoDiscs(565, 565); }
// Only the first circle's x reaches the last radius: it is chosen.
cv::Mat choiceOnTheTopEdge() { return twoDiscs(700, 560); }

// A disc with a dark core (its square fails the ratio) that the first search
// finds before a plain one 1505 to the right; binarised, the plain one comes
// first, and the retry takes the last circle, the cored one again.
cv::Mat twoDiscsForTheRetry() {
    const cv::Scalar level(210, 200, 190);
    const RadialDisc cored{{600, 575}, {{380, grey(50), grey(50)}, {530, grey(50), level}, {560, level, level}}};
    return drawScene({{2650, 1150}, {30, 25, 20}, {cored, plainDisc({2105, 575.6}, 535, {190, 230, 250})}, 6, 17});
}

cv::Mat unreadable() { return cv::Mat(); }  // written as a file of text

// A bright disc around a flat core of level 60, joined to it by a gentle ramp;
// the first square, side 1090, is a little short of the share of bytes above 60
// that `withShare` then makes exact by raising core bytes to 61, a step the
// edge detector does not see.
Scene coredScene(double coreRadius, cv::Scalar disc, cv::Scalar background, double radius) {
    return {{1150, 1150},
            background,
            {{{575.2, 574.7},
              {{coreRadius, grey(60), grey(60), true}, {coreRadius + 170, grey(60), disc}, {radius, disc, disc}}}},
            6,
            5};
}
Scene lowShareScene() { return coredScene(358, {230, 210, 190}, {25, 20, 30}, 545.5); }
Scene highShareScene() { return coredScene(141, {230, 220, 200}, {120, 110, 100}, 545); }

// Draws `scene` and raises bytes of its core from 60 to 61 until the first
// square the search cuts holds exactly `twentieths` / 20 of its bytes above 60,
// plus `extraBytes`.
cv::Mat withShare(const Scene& scene, int twentieths, int extraBytes) {
    cv::Mat photograph = drawScene(scene);
    const std::string path = testing_support::saveImage("share.bmp", photograph);
    LocatorTrace trace;
    reference_chain::GetscoreCall call;
    call.imagePath = path;
    call.outputPath = "share.png";
    reference_chain::getscore(call, trace);
    std::remove(path.c_str());
    if (trace.checkedSquares.empty()) {
        ADD_FAILURE() << "no square to tune: " << describe(trace);
        return photograph;
    }
    const cv::Rect square = trace.checkedSquares.front();
    cv::Mat binary;
    cv::threshold(reference_chain::flippedFrame(photograph, 0, 0)(square), binary, 60, 255, cv::THRESH_BINARY);
    const long long bytes = 3LL * square.area();
    if (bytes * twentieths % 20 != 0) {
        ADD_FAILURE() << "no square of side " << square.width << " holds exactly " << twentieths << "/20 of its bytes";
    }
    long long missing = bytes * twentieths / 20 + extraBytes - cv::countNonZero(binary.reshape(1));
    if (missing <= 0) ADD_FAILURE() << "the core is too small by " << -missing << " bytes";

    const int side = static_cast<int>(std::ceil(std::sqrt(missing / 3.0)));
    const cv::Point corner(static_cast<int>(scene.discs[0].centre.x) - side / 2,
                           static_cast<int>(scene.discs[0].centre.y) - side / 2);
    for (int y = 0; y < side && missing > 0; ++y) {
        for (int x = 0; x < side && missing > 0; ++x) {
            cv::Vec3b& pixel = photograph.at<cv::Vec3b>(corner.y + y, corner.x + x);
            for (int c = 0; c < 3 && missing > 0; ++c, --missing) {
                if (pixel[c] != 60) ADD_FAILURE() << "tuning left the core";
                pixel[c] = 61;
            }
        }
    }
    return photograph;
}

// A colour disc whose channels differ (blue 85 against green 200 and red 240),
// taken with margins 21 and 17.
cv::Mat colourDisc() {
    return drawScene({{1221, 1217}, {40, 25, 10}, {plainDisc({621.3, 614.8}, 558.5, {85, 200, 240})}, 6, 23});
}

// Radii 390.5 and 459.5, just inside both ends of the overlay's band; the two
// circles come out exactly 1500 apart, the least distance the search keeps.
cv::Mat overlayInsideTheBand() {
    return drawScene(
        {{2420, 1000},
         {20, 30, 40},
         {plainDisc({440.2, 480.7}, 390.5, {230, 200, 170}), plainDisc({1940.2, 480.7}, 459.5, {170, 230, 200})},
         6,
         9});
}

// Radii 389.5 and 460.5, just outside both ends. Their circles come out 1499.03
// apart, closer than the search keeps: it keeps the larger one and, second,
// another centre at least 1500 away from it.
cv::Mat overlayOutsideTheBand() {
    return drawScene(
        {{2420, 1060},
         {20, 30, 40},
         {plainDisc({440.2, 450.7}, 389.5, {230, 200, 170}), plainDisc({1937.2, 528.7}, 460.5, {170, 230, 200})},
         6,
         9});
}

cv::Mat overlayWithoutDisc() { return drawScene({{900, 900}, {60, 50, 40}, {}, 6, 13}); }

// ---- running a row -----------------------------------------------------------

// With QUENLAR_CALLS_OUT naming a folder, every row also leaves there, in a
// folder of its own (FUNCTION-ROW), its photograph (photo.bmp, photo.png or photo.jpg) and its call as
// one line of tab-separated fields in call.tsv: the function, then its
// arguments in order, the photograph by its name and the outputs by their names
// relative to where the call runs. These are the inputs on which the release
// holds the natives of each architecture to the same bytes
// (tests/release/natives_driver.c).
void leaveCall(const char* function, const char* row, const std::string& photograph,
               const std::vector<std::string>& arguments) {
    const char* out = std::getenv("QUENLAR_CALLS_OUT");
    if (out == nullptr || *out == '\0') return;
    const std::filesystem::path folder = std::filesystem::path(out) / (std::string(function) + "-" + row);
    std::filesystem::create_directories(folder);
    const std::string name = std::filesystem::path(photograph).filename().string();
    std::filesystem::copy_file(photograph, folder / name, std::filesystem::copy_options::overwrite_existing);
    std::string line = function;
    line += "\t" + name;
    for (const std::string& argument : arguments) line += "\t" + argument;
    testing_support::writeFile((folder / "call.tsv").string(), line + "\n");
}

// Every row runs on its photograph as a BMP, which the library reads through
// cv::imread, and as a PNG and a JPEG (OpenCV's default settings), which it
// decodes itself: the rows' names, and those of the calls they leave, get
// "Png" and "Jpeg" for those. The JPEG's pixels are the drawing's only
// nearly, off the row's constants: its run is held to the reference chain
// alone.
const char* const photographFormats[] = {".bmp", ".png", ".jpg"};

template <typename Case>
using WithFormat = std::tuple<Case, const char*>;

std::string caseName(const char* row, const std::string& format) {
    if (format == ".bmp") return row;
    return std::string(row) + (format == ".png" ? "Png" : "Jpeg");
}

struct CaseAndFormatName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return caseName(std::get<0>(info.param).name, std::get<1>(info.param));
    }
};

class Accuracy : public ::testing::Test {
protected:
    ScratchFolder folder;

    // Writes the row's photograph in `format`, or a file of text where it has none.
    std::string photographFile(cv::Mat (*photograph)(), const std::string& format) {
        const std::string path = folder.file("photo" + format);
        const cv::Mat image = photograph();
        if (image.empty()) {
            testing_support::writeFile(path, "not a photograph");
        } else {
            testing_support::saveImage(path, image);
        }
        return path;
    }
};

// ---- findcircles -------------------------------------------------------------

// Long enough to run from box 1 under box 2 and off the close-up's right edge;
// the second one, with descenders, starts in box 2 and runs off the image too.
const char* const longCaption1 = "WMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWM";
const char* const longCaption2 = "gjpq lot 0123456789";

struct FindcirclesCase : testing_support::NamedCase {
    cv::Mat (*photograph)();
    const char* outputName;
    const char* frameName;
    std::int32_t saveFrame;
    std::int32_t cropX;
    std::int32_t cropY;
    std::int32_t halfSize;
    Located located;
    std::size_t squaresChecked;
    // What makes the row sit where it claims, checked on the reference's search.
    void (*sitsAt)(const LocatorTrace&);
};

void firstRadiusIsHalfEven(const LocatorTrace& t) {
    ASSERT_EQ(t.firstCircles.size(), 1u);
    EXPECT_EQ(t.firstCircles[0][2], 534.5f);
    EXPECT_EQ(t.roundedRadius, 534);
}

void squareOnTheCornerByTruncation(const LocatorTrace& t) {
    ASSERT_EQ(t.checkedSquares.size(), 1u);
    EXPECT_EQ(t.checkedSquares[0].tl(), cv::Point(0, 0));
    EXPECT_EQ(t.checkedCircles[0][0] - t.roundedRadius, -0.5f);
    EXPECT_EQ(t.checkedCircles[0][1] - t.roundedRadius, -0.5f);
}

void squareOnePastTheCorner(const LocatorTrace& t) {
    ASSERT_EQ(t.checkedSquares.size(), 1u);
    EXPECT_EQ(t.checkedSquares[0].tl(), cv::Point(-1, -1));
}

void againstTheLowerRadiusEnd(const LocatorTrace& t) {
    ASSERT_EQ(t.firstCircles.size(), 1u);
    EXPECT_LT(t.firstCircles[0][2], 532.0f);
}

void inTheUpperRadiusBin(const LocatorTrace& t) {
    ASSERT_EQ(t.firstCircles.size(), 1u);
    EXPECT_GT(t.firstCircles[0][2], 668.0f);
}

void rejectedThenAcceptedAlone(const LocatorTrace& t) {
    ASSERT_EQ(t.ratios.size(), 2u);
    EXPECT_LT(t.ratios[0], 0.45);
    EXPECT_EQ(t.retryCircles.size(), 1u);
}

void firstCircleInTheCorner(const LocatorTrace& t) {
    ASSERT_EQ(t.firstCircles.size(), 2u);
    const float lastRadius = t.firstCircles[1][2];
    EXPECT_LT(t.firstCircles[0][0], lastRadius);
    EXPECT_LT(t.firstCircles[0][1], lastRadius);
    EXPECT_GE(t.firstCircles[0][0], std::lrint(t.firstCircles[0][2]));  // its own square fits
    EXPECT_EQ(t.checkedCircles[0], t.firstCircles[1]);
}

void lastOfTwoRetryCircles(const LocatorTrace& t) {
    ASSERT_EQ(t.firstCircles.size(), 2u);
    ASSERT_EQ(t.retryCircles.size(), 2u);
    EXPECT_EQ(t.checkedCircles[0], t.firstCircles[0]);
    EXPECT_EQ(t.checkedCircles[1], t.retryCircles[1]);
    EXPECT_NEAR(t.checkedCircles[0][0], t.checkedCircles[1][0], 3.0);  // the cored disc twice
}

const FindcirclesCase findcirclesCases[] = {
    {"acceptedAtOnceRadiusHalfToEven", halfEvenDisc, "closeup.png", "frame.png", 1, 13, 8, 500, Located::accepted, 1,
     firstRadiusIsHalfEven},
    // halfSize 453: box 2 ends on the close-up's last column but one.
    {"lowerRadiusEndBoxesJustInside", lowerEndDisc, "closeup.png", "frame.png", 0, 0, 0, 453, Located::accepted, 1,
     againstTheLowerRadiusEnd},
    // halfSize 700: the close-up is larger than the square.
    {"upperRadiusEndEnlarged", upperEndDisc, "closeup.jpg", "frame.png", 0, 0, 0, 700, Located::accepted, 1,
     inTheUpperRadiusBin},
    // halfSize 420: both boxes cut by the bottom edge.
    {"squareOnTheFrameCornerBoxesCut", cornerDisc, "closeup.png", "frame.bmp", 1, 0, 0, 420, Located::accepted, 1,
     squareOnTheCornerByTruncation},
    // halfSize 440: box 2 cut by the right edge; saveFrame 2 saves nothing.
    {"acceptedOnTheRetryAtSeventy", [] { return retryAtThreshold(70); }, "closeup.bmp", "frame.png", 2, 0, 0, 440,
     Located::accepted, 2, rejectedThenAcceptedAlone},
    {"squarePastTheFrameCorner", pastTheEdgeDisc, "closeup.png", "frame.png", 0, 0, 0, 500, Located::raised, 1,
     squareOnePastTheCorner},
    {"everyGreyLevelThroughTheGammaCurve", everyLevelDisc, "closeup.png", "frame.png", 0, 0, 0, 500, Located::accepted,
     1, nullptr},
    {"faintDiscBarelyPassesTheVoteThreshold", faintDisc, "closeup.png", "frame.png", 0, 0, 0, 500, Located::accepted, 1,
     nullptr},
    {"choicePassesOverTheCornerCircle", choiceInTheCorner, "closeup.png", "frame.png", 0, 0, 0, 500, Located::raised, 1,
     firstCircleInTheCorner},
    {"retryTakesTheLastCircle", twoDiscsForTheRetry, "closeup.png", "frame.png", 1, 0, 0, 500, Located::retryFailed, 2,
     lastOfTwoRetryCircles},
    {"noCircleSavesTheFrameAnyway", noDisc, "closeup.png", "frame.png", 0, 0, 0, 500, Located::noCircle, 0, nullptr},
    {"retryFailedSavesTheFrameOnRequest", dimDisc, "closeup.png", "frame.bmp", 1, 0, 0, 500, Located::retryFailed, 1,
     nullptr},
    {"retryFailedSavesNothingOtherwise", dimDisc, "closeup.png", "frame.png", 2, 0, 0, 500, Located::retryFailed, 1,
     nullptr},
    // The close-up cannot be created: logged, and the frame saved by the log's path.
    {"closeUpNotWritten", halfEvenDisc, "missing/closeup.png", "frame.png", 1, 13, 8, 500, Located::accepted, 1,
     nullptr},
    // The close-up is written, the requested frame cannot be: logged.
    {"frameNotWrittenOnSuccess", halfEvenDisc, "closeup.png", "missing/frame.png", 1, 13, 8, 500, Located::accepted, 1,
     nullptr},
    {"halfSizeZeroAfterAcceptance", halfEvenDisc, "closeup.png", "frame.png", 1, 13, 8, 0, Located::accepted, 1,
     nullptr},
    // Nothing is left to convert to grey: logged, with no frame to save.
    {"marginAsWideAsThePhotograph", halfEvenDisc, "closeup.png", "frame.png", 1, 1163, 0, 500, Located::raised, 0,
     nullptr},
    // Before the grey conversion: nothing written, nothing logged.
    {"marginWiderThanThePhotograph", halfEvenDisc, "closeup.png", "frame.png", 1, 1164, 0, 500, Located::raised, 0,
     nullptr},
    {"unreadablePhotograph", unreadable, "closeup.png", "frame.png", 1, 0, 0, 500, Located::raised, 0, nullptr},
};

class FindcirclesAccuracy : public Accuracy, public ::testing::WithParamInterface<WithFormat<FindcirclesCase>> {};

TEST_P(FindcirclesAccuracy, RecordFilesAndLogAreTheReferenceChains) {
    const FindcirclesCase& row = std::get<0>(GetParam());
    const std::string format = std::get<1>(GetParam());
    reference_chain::FindcirclesCall call;
    call.imagePath = photographFile(row.photograph, format);
    call.outputPath = folder.file(row.outputName);
    call.framePath = folder.file(row.frameName);
    call.saveFrame = row.saveFrame;
    call.caption1 = longCaption1;
    call.caption2 = longCaption2;
    call.cropX = row.cropX;
    call.cropY = row.cropY;
    call.halfSize = row.halfSize;

    LocatorTrace trace;
    const reference_chain::Outcome expected = reference_chain::findcircles(call, trace);
    SCOPED_TRACE(describe(trace));
    if (lossless(call.imagePath)) {
        ASSERT_EQ(trace.located, row.located);
        ASSERT_EQ(trace.checkedSquares.size(), row.squaresChecked);
        if (row.sitsAt != nullptr) row.sitsAt(trace);
        if (row.located == Located::accepted) expectOnTheDiscEdge(call.imagePath, row.cropX, row.cropY);
    }

    leaveCall("findcircles", caseName(row.name, format).c_str(), call.imagePath,
              {row.outputName, row.frameName, std::to_string(call.saveFrame), call.caption1, call.caption2,
               std::to_string(call.cropX), std::to_string(call.cropY), std::to_string(call.halfSize)});
    const std::set<std::string> before = testing_support::treeOf(folder.path());
    const RecordBytes record = recordBytesOf([&] {
        return testing_support::quenlar().findcircles(call.imagePath.c_str(), nullptr, nullptr, call.outputPath.c_str(),
                                                      call.framePath.c_str(), call.saveFrame, call.caption1.c_str(),
                                                      call.caption2.c_str(), call.cropX, call.cropY, call.halfSize);
    });
    EXPECT_EQ(record, expected.record);
    expectWrittenAsTheReference(folder, before, expected);
}

INSTANTIATE_TEST_SUITE_P(Accuracy, FindcirclesAccuracy,
                         ::testing::Combine(::testing::ValuesIn(findcirclesCases),
                                            ::testing::ValuesIn(photographFormats)),
                         CaseAndFormatName());

// ---- getscore ----------------------------------------------------------------

struct GetscoreCase : testing_support::NamedCase {
    cv::Mat (*photograph)();
    const char* outputName;
    std::int32_t captionNumber;
    std::int32_t cropX;
    std::int32_t cropY;
    Located located;
    std::size_t squaresChecked;
    void (*sitsAt)(const LocatorTrace&);
};

void firstShareIsNineTwentieths(const LocatorTrace& t) { EXPECT_EQ(t.ratios.at(0), 0.45); }
void firstShareJustUnderNineTwentieths(const LocatorTrace& t) {
    EXPECT_LT(t.ratios.at(0), 0.45);
    EXPECT_GT(t.ratios.at(0), 0.449999);
}
void firstShareIsNineteenTwentieths(const LocatorTrace& t) { EXPECT_EQ(t.ratios.at(0), 0.95); }
void firstShareJustOverNineteenTwentieths(const LocatorTrace& t) {
    EXPECT_GT(t.ratios.at(0), 0.95);
    EXPECT_LT(t.ratios.at(0), 0.950001);
}

void firstCircleOnTheTopEdge(const LocatorTrace& t) {
    ASSERT_EQ(t.firstCircles.size(), 2u);
    const float lastRadius = t.firstCircles[1][2];
    EXPECT_GE(t.firstCircles[0][0], lastRadius);
    EXPECT_LT(t.firstCircles[0][1], lastRadius);
    EXPECT_EQ(t.checkedCircles[0], t.firstCircles[0]);
}

const GetscoreCase getscoreCases[] = {
    {"acceptedAtOnceWithMargins", colourDisc, "score.png", -7, 21, 17, Located::accepted, 1, nullptr},
    {"acceptedOnTheRetryAtSixty", [] { return retryAtThreshold(60); }, "score.bmp", INT_MIN, 0, 0, Located::accepted, 2,
     rejectedThenAcceptedAlone},
    // The derivatives reflect only along the frame's own first row and column.
    {"squareOnTheFrameCorner", cornerDisc, "score.png", 0, 0, 0, Located::accepted, 1, squareOnTheCornerByTruncation},
    {"shareAtTheLowerBandEnd", [] { return withShare(lowShareScene(), 9, 0); }, "score.png", 45, 0, 0,
     Located::accepted, 1, firstShareIsNineTwentieths},
    {"shareOneByteUnderTheLowerBandEnd", [] { return withShare(lowShareScene(), 9, -1); }, "score.png", 44, 0, 0,
     Located::accepted, 2, firstShareJustUnderNineTwentieths},
    {"shareAtTheUpperBandEnd", [] { return withShare(highShareScene(), 19, 0); }, "score.png", 95, 0, 0,
     Located::accepted, 1, firstShareIsNineteenTwentieths},
    {"shareOneByteOverTheUpperBandEnd", [] { return withShare(highShareScene(), 19, 1); }, "score.png", 96, 0, 0,
     Located::retryFailed, 1, firstShareJustOverNineteenTwentieths},
    {"choiceTakesTheFirstCircleByItsX", choiceOnTheTopEdge, "score.jpg", 12345, 0, 0, Located::accepted, 1,
     firstCircleOnTheTopEdge},
    {"squarePastTheFrameCorner", pastTheEdgeDisc, "score.png", 1, 0, 0, Located::raised, 1, squareOnePastTheCorner},
    {"noCircle", noDisc, "score.png", 1, 0, 0, Located::noCircle, 0, nullptr},
    {"retryFailed", dimDisc, "score.png", 1, 0, 0, Located::retryFailed, 1, nullptr},
    {"squareNotWritten", colourDisc, "missing/score.png", 1, 21, 17, Located::accepted, 1, nullptr},
    {"marginWiderThanThePhotograph", colourDisc, "score.png", 1, 1222, 0, Located::raised, 0, nullptr},
};

class GetscoreAccuracy : public Accuracy, public ::testing::WithParamInterface<WithFormat<GetscoreCase>> {};

TEST_P(GetscoreAccuracy, RecordAndFileAreTheReferenceChains) {
    const GetscoreCase& row = std::get<0>(GetParam());
    const std::string format = std::get<1>(GetParam());
    reference_chain::GetscoreCall call;
    call.imagePath = photographFile(row.photograph, format);
    call.outputPath = folder.file(row.outputName);
    call.captionNumber = row.captionNumber;
    call.cropX = row.cropX;
    call.cropY = row.cropY;

    LocatorTrace trace;
    const reference_chain::Outcome expected = reference_chain::getscore(call, trace);
    SCOPED_TRACE(describe(trace));
    if (lossless(call.imagePath)) {
        ASSERT_EQ(trace.located, row.located);
        ASSERT_EQ(trace.checkedSquares.size(), row.squaresChecked);
        if (row.sitsAt != nullptr) row.sitsAt(trace);
        if (row.located == Located::accepted) expectOnTheDiscEdge(call.imagePath, row.cropX, row.cropY);
    }

    leaveCall(
        "getscore", caseName(row.name, format).c_str(), call.imagePath,
        {row.outputName, std::to_string(call.captionNumber), std::to_string(call.cropX), std::to_string(call.cropY)});
    const std::set<std::string> before = testing_support::treeOf(folder.path());
    const RecordBytes record = recordBytesOf([&] {
        return testing_support::quenlar().getscore(call.imagePath.c_str(), nullptr, nullptr, call.outputPath.c_str(),
                                                   call.captionNumber, call.cropX, call.cropY);
    });
    EXPECT_EQ(record, expected.record);
    expectWrittenAsTheReference(folder, before, expected);
}

INSTANTIATE_TEST_SUITE_P(Accuracy, GetscoreAccuracy,
                         ::testing::Combine(::testing::ValuesIn(getscoreCases), ::testing::ValuesIn(photographFormats)),
                         CaseAndFormatName());

// ---- getStruct1 --------------------------------------------------------------

struct GetStruct1Case : testing_support::NamedCase {
    cv::Mat (*photograph)();
    const char* outputName;
    void (*sitsAt)(const std::vector<cv::Vec3f>&);
};

void twoCirclesExactlyTheLeastDistanceApart(const std::vector<cv::Vec3f>& circles) {
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(std::hypot(circles[0][0] - circles[1][0], circles[0][1] - circles[1][1]), 1500);
}

void secondCircleAtTheLeastDistanceOrMore(const std::vector<cv::Vec3f>& circles) {
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_GT(std::hypot(circles[0][0] - circles[1][0], circles[0][1] - circles[1][1]), 1500);
}

const GetStruct1Case getStruct1Cases[] = {
    {"radiiJustInsideTheBandEnds", overlayInsideTheBand, "marked.png", twoCirclesExactlyTheLeastDistanceApart},
    {"radiiJustOutsideTheBandEnds", overlayOutsideTheBand, "marked.bmp", secondCircleAtTheLeastDistanceOrMore},
    {"noCircleWritesThePhotographBack", overlayWithoutDisc, "marked.jpg",
     [](const std::vector<cv::Vec3f>& circles) { EXPECT_TRUE(circles.empty()); }},
    {"unreadablePhotograph", unreadable, "marked.png", nullptr},
};

class GetStruct1Accuracy : public Accuracy, public ::testing::WithParamInterface<WithFormat<GetStruct1Case>> {};

TEST_P(GetStruct1Accuracy, FileIsTheReferenceChains) {
    const GetStruct1Case& row = std::get<0>(GetParam());
    const std::string format = std::get<1>(GetParam());
    const std::string imagePath = photographFile(row.photograph, format);
    const std::string outputPath = folder.file(row.outputName);

    std::vector<cv::Vec3f> circles;
    const reference_chain::Outcome expected = reference_chain::getStruct1(imagePath, outputPath, circles);
    if (row.sitsAt != nullptr && lossless(imagePath)) row.sitsAt(circles);

    leaveCall("getStruct1", caseName(row.name, format).c_str(), imagePath, {row.outputName});
    const std::set<std::string> before = testing_support::treeOf(folder.path());
    testing_support::quenlar().getStruct1(imagePath.c_str(), outputPath.c_str());
    expectWrittenAsTheReference(folder, before, expected);
}

INSTANTIATE_TEST_SUITE_P(Accuracy, GetStruct1Accuracy,
                         ::testing::Combine(::testing::ValuesIn(getStruct1Cases),
                                            ::testing::ValuesIn(photographFormats)),
                         CaseAndFormatName());

}  // namespace
