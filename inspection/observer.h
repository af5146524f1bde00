// What one inspection call tells whoever watches it: what its disc search
// tried, what it wrote, and where it stopped. The stages report to one
// CallObserver, whose hooks do nothing unless a watcher overrides them; the
// records, files and failure-log lines are the same with any observer.
// CallTrace is the watcher that keeps it all, for a caller that wants to tell
// an operator why a photograph failed.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quenlar {

// Where a call ended, in the order of its steps. While the call runs, a trace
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

// The images a call writes to the paths it was given.
enum class WrittenImage {
    closeUp,       // findcircles' close-up, at its outputPath
    frame,         // findcircles' smoothed grey frame, at its framePath
    scoredSquare,  // getscore's captioned disc square, at its outputPath
};

// What the stages report, in the order they run. The search: loaded, framed,
// then per circle search searched, and for a non-empty one chose and measured;
// accepted once a square passed. Writing: drawingOver before getscore's
// captions, wrote after each file of WrittenImage was written as asked (the
// frame saved on the failure log's path is not among them). reached marks the
// call's own steps after the search.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    // The photograph as read; empty when it could not be read.
    virtual void loaded(const cv::Mat& /*photograph*/) {}
    // The frame the searches see (margins cut, turned upside down) is made, in grey.
    virtual void framed(cv::Size /*frameSize*/) {}
    // A circle search ran: on the smoothed grey frame, or `binarised` (the retry).
    virtual void searched(bool /*binarised*/, const std::vector<cv::Vec3f>& /*circles*/) {}
    // The circle chosen from the last search, and the square asked for around it,
    // which may reach past the frame's edge.
    virtual void chose(const cv::Vec3f& /*circle*/, const cv::Rect& /*square*/) {}
    // The square lay inside the frame and its white-pixel ratio is `ratio`.
    virtual void measured(double /*ratio*/, bool /*accepted*/) {}
    virtual void accepted(int /*roundedRadius*/) {}
    // `area` of `discSquare`, a window of the frame that the other call may
    // share, is about to be drawn over.
    virtual void drawingOver(const cv::Mat& /*discSquare*/, const cv::Rect& /*area*/) {}
    virtual void wrote(WrittenImage /*image*/, const cv::Mat& /*pixels*/) {}
    // A step of the call after its search begins; `step` is the end an error
    // raised in it stands for (completed: the call succeeded).
    virtual void reached(CallEnd /*step*/) {}
};

// The observer of whoever does not watch: it keeps nothing, so every call may
// share it.
inline CallObserver& unobserved() {
    static CallObserver nobody;
    return nobody;
}

// One circle search, in the flipped frame's pixels (margins cut, upside down).
struct SearchTrace {
    bool binarised = false;          // on the thresholded frame (the retry)
    std::vector<cv::Vec3f> circles;  // every circle found, in the transform's order
    bool chose = false;              // a circle was chosen (the list was not empty)
    cv::Vec3f chosen;                // the chosen circle
    cv::Rect square;                 // the square asked for around it; may reach outside
    bool measured = false;           // the square lay inside the frame and its ratio was taken
    double ratio = 0.0;
    bool accepted = false;  // the ratio lay in the band
};

// The images a call wrote, each set once its file was written as asked.
struct WrittenImages {
    cv::Mat closeUp;
    cv::Mat frame;
    cv::Mat scoredSquare;
};

// The observer that keeps what one call reported, and reads from it where the
// call ended.
struct CallTrace : CallObserver {
    CallEnd end = CallEnd::unreadable;
    std::vector<SearchTrace> searches;  // in the order they ran: one or two
    cv::Size frameSize;                 // of the flipped frame; empty until it is made
    int roundedRadius = -1;             // of the accepted disc
    // Where the call drew on the flipped colour frame it may share with the
    // other call (getscore's captions, on its disc square), and the frame's
    // pixels there before it drew, so that the frame can be shown as it was.
    cv::Rect drawnOver;
    cv::Mat pixelsBefore;
    WrittenImages written;

    void loaded(const cv::Mat& photograph) override;
    void framed(cv::Size frameSize) override;
    void searched(bool binarised, const std::vector<cv::Vec3f>& circles) override;
    void chose(const cv::Vec3f& circle, const cv::Rect& square) override;
    void measured(double ratio, bool accepted) override;
    void accepted(int roundedRadius) override;
    void drawingOver(const cv::Mat& discSquare, const cv::Rect& area) override;
    void wrote(WrittenImage image, const cv::Mat& pixels) override;
    void reached(CallEnd step) override;
};

}  // namespace quenlar
