#include "calls.h"

#include "failure_log.h"
#include "image_write.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>

namespace quenlar {
namespace {

void drawCaptionBox(cv::Mat& closeUp, const cv::Rect& box, const std::string& caption, const cv::Point& origin) {
    cv::rectangle(closeUp, box, cv::Scalar(210, 210, 210, 0), cv::FILLED, cv::LINE_8, 0);
    cv::putText(closeUp, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0, 0, 0, 0), 2, cv::LINE_8, false);
}

// Unit range, gamma and back to 8 bits map every grey level on its own, so they
// run once on the 256 levels, with the same calls and constants, and the table
// is applied to the resized square: each pixel gets the value the calls give its
// level, without a 64-bit image the size of the close-up. The last bits of
// cv::pow differ between its vector and scalar code, but no level lands within
// 0.001 of a rounding boundary, so the 8-bit values do not.
cv::Mat gammaTable() {
    cv::Mat levels(1, 256, CV_8U);
    for (int level = 0; level < 256; ++level) {
        levels.at<unsigned char>(level) = static_cast<unsigned char>(level);
    }
    levels.convertTo(levels, CV_64F, 0.00392156862745098, 0);
    const double log60 = std::log10(60.0);
    const double log150 = std::log10(150.0);
    const double exponent = 1 / (log150 / log60);
    cv::Mat table;
    cv::pow(levels, exponent, table);
    table.convertTo(table, CV_8U, 255, 0);
    return table;
}

}  // namespace

void findcircles(const FindcirclesRequest& request, InspectionResult& record, CallObserver& observer,
                 const SharedFrames* shared) {
    DiscFrames frames;
    const auto writeFrame = [&] {
        if (tryWriteImage(request.framePath, frames.smoothedGreyFrame)) {
            observer.wrote(WrittenImage::frame, frames.smoothedGreyFrame);
        }
    };
    try {
        const LocateOutcome outcome = shared != nullptr ? locateDisc(*shared, findcirclesSettings, frames, observer)
                                                        : locateDisc(request.imagePath, request.cropX, request.cropY,
                                                                     findcirclesSettings, frames, observer);
        if (outcome == LocateOutcome::noCircle) {
            writeFrame();
            return;
        }
        if (outcome == LocateOutcome::retryFailed) {
            if (request.saveFrame == 1) writeFrame();
            return;
        }
        record.radius = frames.roundedRadius;

        observer.reached(CallEnd::sizeInvalid);
        const int side = closeUpSide(request.halfSize);
        observer.reached(CallEnd::writeFailed);
        const cv::Mat closeUp = makeCloseUp(frames.discSquare, side, request.caption1, request.caption2);
        writeImageOrThrow(request.outputPath, closeUp);
        observer.wrote(WrittenImage::closeUp, closeUp);
        if (request.saveFrame == 1) {
            writeImageOrThrow(request.framePath, frames.smoothedGreyFrame);
            observer.wrote(WrittenImage::frame, frames.smoothedGreyFrame);
        }
        record.status = 1;
        observer.reached(CallEnd::completed);
    } catch (const std::exception&) {
        if (!frames.greyConversionBegun) {
            throw;  // loading, margins or flip: nothing to log, no frame to save
        }
        frames.discSquare.release();
        answerFailure(request.framePath, frames.smoothedGreyFrame);
    }
}

int closeUpSide(std::int32_t halfSize) {
    constexpr std::int32_t firstTooLarge = std::int32_t{1} << 30;
    if (halfSize <= 0 || halfSize >= firstTooLarge) {
        CV_Error(cv::Error::StsBadSize, "close-up side is not a positive 32-bit size");
    }
    return 2 * halfSize;
}

cv::Mat makeCloseUp(cv::Mat& discSquare, int side, const std::string& caption1, const std::string& caption2) {
    cv::Mat resized;
    cv::resize(discSquare, resized, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    discSquare.release();

    cv::Mat brightened;
    cv::LUT(resized, gammaTable(), brightened);
    resized.release();

    const cv::Mat kernel = (cv::Mat_<signed char>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat closeUp;
    cv::filter2D(brightened, closeUp, brightened.depth(), kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
    brightened.release();

    // Box 2 goes down after caption 1, so it covers any part of caption 1 that
    // runs into it.
    drawCaptionBox(closeUp, cv::Rect(10, 830, 90, 30), caption1, cv::Point(20, 853));
    drawCaptionBox(closeUp, cv::Rect(775, 830, 130, 30), caption2, cv::Point(785, 853));
    return closeUp;
}

}  // namespace quenlar
