// The three image exports written out again as plain sequences of OpenCV calls,
// in their documented order and with their documented constants, and nothing of
// the library's own code: the colour frame is flipped before its grey
// conversion, the gamma curve runs on the whole square, the Sobel steps run on
// all three channels of the disc square. The accuracy tests hold the library's
// records, files and failure-log lines against what these give, and the
// benchmarks time the library against them (with Hooks).
#pragma once

#include "record_bytes.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reference_chain {

// A file one call leaves behind: the image handed to the writer and the bytes
// the writer makes of it for the path's extension.
struct WrittenFile {
    cv::Mat image;
    std::vector<unsigned char> bytes;
};

// Everything one call should leave: the returned record (findcircles and
// getscore), the files by path (a later write to a path replaces an earlier
// one) and the lines the failure log gains.
struct Outcome {
    testing_support::RecordBytes record = testing_support::expectedRecordBytes(-1, -1.0, -1);
    std::map<std::string, WrittenFile> files;
    std::vector<std::string> logLines;
};

enum class Located { accepted, noCircle, retryFailed, raised };

// How the disc search went, for fixtures that must sit at a constant.
struct LocatorTrace {
    Located located = Located::raised;
    std::vector<cv::Vec3f> firstCircles;
    std::vector<cv::Vec3f> retryCircles;
    // One entry per square that was cut and checked, in order.
    std::vector<cv::Vec3f> checkedCircles;
    std::vector<cv::Rect> checkedSquares;  // in the flipped frame
    std::vector<double> ratios;
    int roundedRadius = -1;
    double score = -1.0;  // getscore, when reached
};

struct FindcirclesCall {
    std::string imagePath;
    std::string outputPath;
    std::string framePath;
    std::int32_t saveFrame = 0;
    std::string caption1;
    std::string caption2;
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
    std::int32_t halfSize = 500;
};

struct GetscoreCall {
    std::string imagePath;
    std::string outputPath;
    std::int32_t captionNumber = 0;
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
};

// The kinds of work of one call, in the order they end.
enum class Work {
    decode,   // cv::imread
    prepare,  // margin view, flip, grey conversion, both blurs
    search,   // circle transforms, circle choice, ratio checks, retry binarisation
    finish,   // close-up, Sobel score or circle drawing, captions
    encode,   // the writes
};

// What a caller adds to a call. `write`, when set, makes each file instead of
// the Outcome recording it, with cv::imwrite's outcomes (false: not created);
// `done`, when set, is told as each kind of work ends.
struct Hooks {
    std::function<bool(const std::string& path, const cv::Mat& image)> write;
    std::function<void(Work)> done;
};

// `trace` tells how the disc search went; `circles` receives what getStruct1's
// circle transform found.
Outcome findcircles(const FindcirclesCall& call, LocatorTrace& trace, const Hooks& hooks = Hooks());
Outcome getscore(const GetscoreCall& call, LocatorTrace& trace, const Hooks& hooks = Hooks());
Outcome getStruct1(const std::string& imagePath, const std::string& outputPath, std::vector<cv::Vec3f>& circles,
                   const Hooks& hooks = Hooks());

// The flipped colour frame of a photograph as findcircles and getscore see it:
// the margins cut, then turned upside down.
cv::Mat flippedFrame(const cv::Mat& photograph, int cropX, int cropY);

}  // namespace reference_chain
