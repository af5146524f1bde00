// What one inspection call's disc search saw and where the call stopped, for a
// caller that wants to tell an operator why a photograph failed. The stages fill
// it only when they are handed one; their records, files and failure-log lines
// are the same either way.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quenlar {

// Where a call ended, in the order of its steps. While the call runs, the trace
// holds the end that the step under way stands for, so that an error raised
// inside that step leaves the right one behind.
enum class CallEnd {
    completed,       // every step of the success path ran
    unreadable,      // the photograph could not be read
    marginsOutside,  // the margins leave no frame inside the photograph
    noCircle,        // the first search found no circle
    retryNoCircle,   // the first disc failed the ratio band, the retry found no circle
    retryRejected,   // the retry's disc failed the ratio band too
    squareOutside,   // the chosen circle's square reaches past the frame's edge
    sizeInvalid,     // the close-up's side is not a positive 32-bit size
    writeFailed,     // an output could not be made or written
    // Ended from outside the call: the batch worker doing it died (a signal,
    // an abort, no memory left), or was ended past the batch's time limit.
    crashed,
    timeLimit,
};

// One circle search, in the flipped frame's pixels (margins cut, upside down).
struct SearchTrace {
    bool binarised = false;             // on the thresholded frame (the retry)
    std::vector<cv::Vec3f> circles;     // every circle found, in the transform's order
    bool chose = false;                 // a circle was chosen (the list was not empty)
    cv::Vec3f chosen;                   // the chosen circle
    cv::Rect square;                    // the square asked for around it; may reach outside
    bool measured = false;              // the square lay inside the frame and its ratio was taken
    double ratio = 0.0;
    bool accepted = false;              // the ratio lay in the band
};

struct CallTrace {
    CallEnd end = CallEnd::unreadable;
    std::vector<SearchTrace> searches;  // in the order they ran: one or two
    cv::Size frameSize;                 // of the flipped frame; empty until it is made
    int roundedRadius = -1;             // of the accepted disc
    // Where the call drew on the flipped colour frame it may share with the
    // other call (getscore's captions, on its disc square), and the frame's
    // pixels there before it drew, so that the frame can be shown as it was.
    cv::Rect drawnOver;
    cv::Mat pixelsBefore;
};

// Notes in `trace`, when there is one, the end that the step now beginning stands for.
inline void noteEnd(CallTrace* trace, CallEnd end) {
    if (trace != nullptr) trace->end = end;
}

}  // namespace quenlar
