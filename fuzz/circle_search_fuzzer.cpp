// libFuzzer target: the own circle transform against cv::HoughCircles on a
// frame and arguments read from the input. Any difference in the circles, their
// order or a bit of their floats, or an exception only one of them throws,
// stops the run.
//
// Input: width - 1, height - 1, dp, minDist, Canny threshold, accumulator
// threshold, smallest radius, largest radius, then a byte for the OpenCV
// threads and the kind of frame, then the frame: raw grey pixels (the rest of
// the input, repeated) or discs (grain deviation, grain seed, then per disc:
// x, y as fractions of the frame, radius, level).
#include "fuzz_support.h"

#include "hough_gradient.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Transform {
    double dp = 3, minDist = 1500, canny = 30, acc = 100;
    int minRadius = 0, maxRadius = 0;
};

enum class FrameKind { raw, discs, binarisedDiscs, blurredDiscs };

std::uint8_t byteAt(const std::uint8_t* data, std::size_t size, std::size_t i) { return i < size ? data[i] : 0; }

cv::Mat frameOf(const std::uint8_t* data, std::size_t size, cv::Size frameSize, FrameKind kind) {
    const std::size_t start = 9;
    if (kind == FrameKind::raw) {
        cv::Mat frame(frameSize, CV_8UC1, cv::Scalar(0));
        if (size > start) {
            const std::size_t pixels = size - start;
            for (int i = 0; i < frame.rows * frame.cols; ++i) frame.data[i] = data[start + i % pixels];
        }
        return frame;
    }
    cv::Mat frame(frameSize, CV_16SC1, cv::Scalar(byteAt(data, size, start) & 0x3f));
    const double grain = byteAt(data, size, start + 1) % 48;
    const unsigned seed = byteAt(data, size, start + 2);
    for (std::size_t at = start + 3; at + 3 < size && at < start + 3 + 4 * 8; at += 4) {
        const cv::Point centre(data[at] * frameSize.width / 255, data[at + 1] * frameSize.height / 255);
        cv::circle(frame, centre, 1 + data[at + 2] % 180, cv::Scalar(data[at + 3]), cv::FILLED, cv::LINE_AA);
    }
    if (grain > 0) {
        cv::Mat noise(frameSize, CV_16SC1);
        cv::RNG rng(seed);
        rng.fill(noise, cv::RNG::NORMAL, 0, grain);
        frame += noise;
    }
    cv::Mat grey;
    frame.convertTo(grey, CV_8UC1);
    if (kind == FrameKind::blurredDiscs) cv::GaussianBlur(grey, grey, cv::Size(), 1 + seed % 4);
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(grey, grey, 3);
    if (kind == FrameKind::binarisedDiscs) cv::threshold(grey, grey, 100, 255, cv::THRESH_BINARY);
    return grey;
}

std::string listed(const std::vector<cv::Vec3f>& circles) {
    std::ostringstream text;
    text.precision(9);
    for (const cv::Vec3f& c : circles) text << " (" << c[0] << ", " << c[1] << ", " << c[2] << ")";
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
    fuzz::settleOpenCv(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const cv::Size frameSize(1 + data[0], 1 + data[1]);
    Transform t;
    // Mostly whole dps, which the own transform computes; now and then a
    // fractional one, which it hands to OpenCV.
    t.dp = data[2] >= 240 ? 1 + (data[2] - 240) / 16.0 : 1 + data[2] % 5;
    t.minDist = 1 + data[3] * 2;
    t.canny = 1 + data[4] % 120;
    t.acc = 1 + data[5] % 150;
    t.minRadius = data[6] % 104 - 4;
    t.maxRadius = data[7] == 255 ? -1 : data[7] % 200;
    const int threads = (data[8] & 1) ? 1 : 3;
    const auto kind = static_cast<FrameKind>((data[8] >> 1) & 3);
    const cv::Mat frame = frameOf(data, size, frameSize, kind);

    cv::setNumThreads(threads);
    std::vector<cv::Vec3f> expected, found;
    bool expectedThrew = false, foundThrew = false;
    try {
        cv::HoughCircles(frame, expected, cv::HOUGH_GRADIENT, t.dp, t.minDist, t.canny, t.acc, t.minRadius,
                         t.maxRadius);
    } catch (const cv::Exception&) {
        expectedThrew = true;
    }
    try {
        found = quenlar::houghGradientCircles(frame, t.dp, t.minDist, t.canny, t.acc, t.minRadius, t.maxRadius);
    } catch (const cv::Exception&) {
        foundThrew = true;
    }
    cv::setNumThreads(0);
    if (expectedThrew != foundThrew) fuzz::fail(expectedThrew ? "only OpenCV threw" : "only the own transform threw");
    const bool same =
        found.size() == expected.size() &&
        (found.empty() || std::memcmp(found.data(), expected.data(), found.size() * sizeof(cv::Vec3f)) == 0);
    if (!same) {
        std::fprintf(stderr,
                     "frame %dx%d dp %g minDist %g canny %g acc %g radii %d..%d threads %d\nOpenCV:%s\nown:%s\n",
                     frameSize.width, frameSize.height, t.dp, t.minDist, t.canny, t.acc, t.minRadius, t.maxRadius,
                     threads, listed(expected).c_str(), listed(found).c_str());
        fuzz::fail("the circles differ from cv::HoughCircles'");
    }
    return 0;
}
