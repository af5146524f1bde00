// What explain adds to the searches the calls ran, to answer why: what they
// looked for; for a call that found no circle, the disc that is there (the
// same transform on the smoothed frame scaled down, over a wide range of
// radii); for a ratio that failed, which side of the band it fell on; for an
// accepted disc, how much of the chosen circle lies on a strong edge. None of it
// changes a record or a file of the calls: it reads the photograph they read.
#pragma once

#include "photograph_warnings.h"
#include "quenlar_stages.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace inspect {

// The diagnostic search's frame: the smoothed frame scaled down (pixel-area
// averaging) to at most this many pixels on its longer side.
inline constexpr int diagnosticLongSide = 800;

// The share of the scaled frame's pixels that may be edges (of the
// transform's Canny step) for the diagnostic search to run: drawn and
// photographed discs give under 2 %, grain of deviation 60 a third.
inline constexpr double maxEdgeShare = 0.10;

// An accepted disc whose chosen circle has less than this share of its points
// on a strong edge is flagged: the circle does not follow the disc's edge.
// Measured: every accepted disc of the accuracy tables (sharp, blurred, faint,
// cored, on the retry) scores 0.99 or more; a circle of radius 612 inside a
// disc of 820, which the search accepts, 0.24 (the grain and the one side where
// it touches the disc's edge). Half lies far from both.
inline constexpr double edgeSupportWarning = 0.5;

// The warning of an edge support below edgeSupportWarning, in words.
std::string edgeWarningText(double support);

// The disc the diagnostic search found, in the photograph's coordinates and
// pixels.
struct NearestDisc {
    bool found = false;
    double x = 0, y = 0, r = 0;
};

// "smaller" or "larger" than the searched radii, "within" them.
const char* sideOfRadii(double radius);

// "under-exposed" below the ratio band, "over-exposed" above it, nullptr inside.
const char* sideOfRatios(double ratio);

struct CallDiagnosis {
    // Of the accepted disc's chosen circle; negative when no disc was accepted.
    double edgeSupport = -1;
    bool edgeWarning = false;
};

struct Diagnosis {
    bool searched = false;  // the diagnostic search ran (a call found no circle)
    NearestDisc nearest;
    bool tooGrainy = false;  // the search did not run: edges nearly everywhere
    CallDiagnosis findcircles, getscore;
    cv::Point2d frameCentre;  // in the photograph, where the guide circles go without a disc
    // Set by the caller, which knows what the codecs said (measureWarnings)
    // and where the files are: why the photograph could not be read, and why
    // each call's output could not be written (file_problem.h's words), "" when
    // not known.
    PhotographWarnings warnings;
    WarningMeasures measures;
    std::string unreadableCause;
    std::string findcirclesWriteCause, getscoreWriteCause;
};

// What was seen that narrows the remedy of the call traced (reason_words.h):
// the nearest disc's side after no-circle, the side of the ratio band the last
// measured square fell on after a ratio that failed, the cause of an unreadable
// photograph or of an output not written; "" when nothing was.
std::string seenFor(const quenlar::CallTrace& trace, const Diagnosis& diagnosis, const std::string& writeCause);

// Everything above for the photograph both calls searched (`traces`); the
// diagnostic search only when `withSearch` and a call found no circle. Nothing
// for a photograph that could not be read or whose margins leave no frame.
Diagnosis diagnose(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, bool withSearch = true);

// The share (0 to 1) of points along `circle` (in the frame's pixels) where
// `frame`'s gradient is strong: |dx| + |dy| of its 3x3 Sobel reaching half the
// transform's Canny upper threshold (the lower one of its Canny step), within
// two pixels across the circle, once the circle is moved (by up to 5 % of its
// radius) to where it lies best. Points outside the frame are not counted; 0
// when none lies inside.
double edgeSupport(const cv::Mat& smoothedFrame, const cv::Vec3f& circle);

// The smoothed grey frame the first search ran on, made again from the
// photograph: the margin view turned upside down, in grey, smoothed.
cv::Mat smoothedFrame(const cv::Mat& photograph, std::int32_t cropX, std::int32_t cropY);

// The diagnostic search on `smoothedFrame`; the circle in the frame's pixels.
// False when it finds none, or when more than maxEdgeShare of the scaled frame
// are edges.
bool diagnosticSearch(const cv::Mat& smoothedFrame, cv::Vec3f& found, bool* tooGrainy = nullptr);

}  // namespace inspect
