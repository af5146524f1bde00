// The bare OpenCV work of each export, call for call as the written behaviour
// orders it: the tests' reference chain (tests/support/reference_chain.h),
// writing its files with cv::imwrite and timing each kind of work. The
// benchmarks time the library against these.
#pragma once

#include <string>

namespace bench {

// Milliseconds spent in each kind of work during one baseline call.
struct PhaseTimes {
    double decode = 0;   // cv::imread
    double prepare = 0;  // margin view, flip, grey conversion, both blurs
    double search = 0;   // circle transforms, circle choice, ratio checks, retry binarisation
    double finish = 0;   // close-up, Sobel score or circle drawing, captions
    double encode = 0;   // cv::imwrite
};

// What a call found, for comparing the library's record with the baseline's.
struct CallOutcome {
    int status = -1;
    int radius = -1;
    double score = -1.0;
};

// `phases`, when not null, receives the time of each kind of work.
CallOutcome baselineFindcircles(const std::string& imagePath, const std::string& outputPath,
                                const std::string& framePath, int saveFrame, const std::string& caption1,
                                const std::string& caption2, int cropX, int cropY, int halfSize, PhaseTimes* phases);

CallOutcome baselineGetscore(const std::string& imagePath, const std::string& outputPath, int captionNumber, int cropX,
                             int cropY, PhaseTimes* phases);

void baselineGetStruct1(const std::string& imagePath, const std::string& outputPath, PhaseTimes* phases);

}  // namespace bench
