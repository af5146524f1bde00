#include "explain_picture.h"

#include "photograph_as_taken.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace inspect {

namespace {

const cv::Scalar firstCircleColour(0, 255, 255);       // yellow: circles of the first search
const cv::Scalar closeUpRetryColour(255, 255, 0);      // cyan: circles of findcircles' retry
const cv::Scalar scoreRetryColour(255, 0, 255);        // magenta: circles of score's retry
const cv::Scalar acceptedColour(0, 200, 0);
const cv::Scalar rejectedColour(0, 0, 255);
const cv::Scalar outsideColour(0, 140, 255);
const cv::Scalar marginColour(200, 200, 200);

class Drawing {
public:
    Drawing(cv::Mat& picture, double scale, const quenlar::FrameGeometry& map)
        : picture_(picture), scale_(scale), map_(map) {
        const int longSide = std::max(picture.cols, picture.rows);
        thickness_ = std::max(1, static_cast<int>(std::lround(longSide / 800.0)));
        fontScale_ = std::max(0.3, longSide / 1600.0);
        withLabels_ = longSide >= 600;
    }

    void margins(std::int32_t cropX, std::int32_t cropY, cv::Size photograph) {
        if (cropX == 0 && cropY == 0) return;
        cv::rectangle(picture_, point(cropX, cropY), point(photograph.width - 1, photograph.height - 1), marginColour,
                      thickness_, cv::LINE_AA);
    }

    void circles(const quenlar::SearchTrace& search, const cv::Scalar& colour) {
        for (const cv::Vec3f& circle : search.circles) {
            cv::circle(picture_, centre(circle), radius(circle[2]), colour, thickness_, cv::LINE_AA);
        }
    }

    // The chosen circle of `search`, its square and the label beside it.
    void chosen(const quenlar::SearchTrace& search, const char* call) {
        if (!search.chose) return;
        const cv::Scalar colour = search.accepted ? acceptedColour : search.measured ? rejectedColour : outsideColour;
        cv::circle(picture_, centre(search.chosen), radius(search.chosen[2]), colour, 2 * thickness_, cv::LINE_AA);
        const cv::Rect square = map_.toPhotograph(search.square);
        const cv::Point topLeft = point(square.x, square.y);
        const cv::Point bottomRight = point(square.x + square.width - 1, square.y + square.height - 1);
        cv::rectangle(picture_, topLeft, bottomRight, colour, 2 * thickness_, cv::LINE_AA);
        label(labelText(search, call), topLeft, bottomRight, colour);
    }

private:
    cv::Point point(double x, double y) const {
        return cv::Point(static_cast<int>(std::lround(x * scale_)), static_cast<int>(std::lround(y * scale_)));
    }
    cv::Point centre(const cv::Vec3f& circle) const {
        const cv::Point2d inPhotograph = map_.toPhotograph(cv::Point2d(circle[0], circle[1]));
        return point(inPhotograph.x, inPhotograph.y);
    }
    int radius(float r) const { return std::max(1, static_cast<int>(std::lround(r * scale_))); }

    std::string labelText(const quenlar::SearchTrace& search, const char* call) const {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.3f", search.ratio);
        std::string text = std::string(call) + (search.binarised ? " retry: " : ": ");
        if (!search.measured) return text + "square outside the frame";
        return text + "ratio " + ratio + (search.accepted ? " accepted" : " rejected");
    }

    // Beside the square's top right corner, else beside its top left corner, else
    // just inside it; the labels of one square one below the other, inside the
    // picture wherever the square lies.
    void label(const std::string& text, const cv::Point& topLeft, const cv::Point& bottomRight,
               const cv::Scalar& colour) {
        if (!withLabels_) return;  // too small to read: the colours tell
        int baseline = 0;
        const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale_, thickness_, &baseline);
        const int lineHeight = size.height + baseline + 2 * thickness_;
        const int line = labelsAt_[{topLeft.x, topLeft.y}]++;
        int x = bottomRight.x + 3 * thickness_;
        if (x + size.width > picture_.cols) x = topLeft.x - 3 * thickness_ - size.width;
        if (x < 0) x = topLeft.x + 3 * thickness_;
        x = std::clamp(x, 0, std::max(0, picture_.cols - size.width));
        const int y = std::clamp(topLeft.y + size.height + 3 * thickness_ + line * lineHeight, size.height,
                                 std::max(size.height, picture_.rows - baseline));
        cv::putText(picture_, text, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, fontScale_, cv::Scalar(0, 0, 0),
                    3 * thickness_, cv::LINE_AA);
        cv::putText(picture_, text, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, fontScale_, colour, thickness_,
                    cv::LINE_AA);
    }

    cv::Mat& picture_;
    double scale_;
    quenlar::FrameGeometry map_;
    int thickness_ = 1;
    double fontScale_ = 1.0;
    bool withLabels_ = true;
    std::map<std::pair<int, int>, int> labelsAt_;
};

cv::Mat drawn(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, double scale) {
    const cv::Mat photograph = photographAsTaken(traces, cropX, cropY);
    if (photograph.empty()) return cv::Mat();
    cv::Mat picture;
    if (scale < 1.0) {
        const cv::Size size(std::max(1, static_cast<int>(std::lround(photograph.cols * scale))),
                            std::max(1, static_cast<int>(std::lround(photograph.rows * scale))));
        cv::resize(photograph, picture, size, 0, 0, cv::INTER_AREA);
    } else {
        scale = 1.0;
        picture = photograph.clone();
    }
    Drawing drawing(picture, scale, frameGeometry(traces, cropX, cropY));
    drawing.margins(cropX, cropY, photograph.size());
    // The first search is the same for both calls; each call has its own retry.
    const std::pair<const quenlar::CallTrace*, cv::Scalar> calls[] = {{&traces.closeUp, closeUpRetryColour},
                                                                      {&traces.score, scoreRetryColour}};
    for (const auto& [trace, retryColour] : calls) {
        for (const quenlar::SearchTrace& search : trace->searches) {
            drawing.circles(search, search.binarised ? retryColour : firstCircleColour);
        }
    }
    for (const auto& [trace, retryColour] : calls) {
        for (const quenlar::SearchTrace& search : trace->searches) {
            drawing.chosen(search, trace == &traces.closeUp ? "findcircles" : "score");
        }
    }
    return picture;
}

}  // namespace

cv::Mat explainPicture(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY) {
    return drawn(traces, cropX, cropY, 1.0);
}

cv::Mat explainThumbnail(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, int longSide) {
    cv::Size size;
    if (!photographSize(traces, cropX, cropY, size)) return cv::Mat();
    const int photographLongSide = std::max(size.width, size.height);
    const double scale = photographLongSide > longSide ? static_cast<double>(longSide) / photographLongSide : 1.0;
    return drawn(traces, cropX, cropY, scale);
}

}  // namespace inspect
