#include "observer.h"

namespace quenlar {

// Each report moves `end` on to the step that follows it, the step an error
// would stop the call in.

void CallTrace::loaded(const cv::Mat& photograph) {
    // An empty photograph fails at the margin view or the grey conversion.
    if (!photograph.empty()) end = CallEnd::marginsOutside;
}

void CallTrace::framed(cv::Size size) {
    frameSize = size;
    end = CallEnd::noCircle;  // smoothing and the first search
}

void CallTrace::searched(bool binarised, const std::vector<cv::Vec3f>& circles) {
    searches.emplace_back();
    searches.back().binarised = binarised;
    searches.back().circles = circles;
    // An empty search leaves the end it ran under: noCircle, or retryNoCircle.
    if (!circles.empty()) end = CallEnd::squareOutside;
}

void CallTrace::chose(const cv::Vec3f& circle, const cv::Rect& square) {
    SearchTrace& search = searches.back();
    search.chose = true;
    search.chosen = circle;
    search.square = square;
}

void CallTrace::measured(double ratio, bool accepted) {
    SearchTrace& search = searches.back();
    search.measured = true;
    search.ratio = ratio;
    search.accepted = accepted;
    if (!accepted) end = search.binarised ? CallEnd::retryRejected : CallEnd::retryNoCircle;
}

void CallTrace::accepted(int radius) {
    roundedRadius = radius;
    end = CallEnd::completed;
}

void CallTrace::drawingOver(const cv::Mat& discSquare, const cv::Rect& area) {
    cv::Size wholeSize;
    cv::Point corner;
    discSquare.locateROI(wholeSize, corner);
    drawnOver = area + corner;
    pixelsBefore = discSquare(area).clone();
}

void CallTrace::wrote(WrittenImage image, const cv::Mat& pixels) {
    switch (image) {
        case WrittenImage::closeUp: written.closeUp = pixels; break;
        case WrittenImage::frame: written.frame = pixels; break;
        case WrittenImage::scoredSquare: written.scoredSquare = pixels; break;
    }
}

void CallTrace::reached(CallEnd step) { end = step; }

}  // namespace quenlar
