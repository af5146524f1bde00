/*
 * Picks the name of the parallel framework out of OpenCV's build report.
 */
#include "opencv_build.h"

#include <opencv2/core/utility.hpp>

#include <sstream>

namespace bench {

std::string parallelFramework() {
    std::istringstream info(cv::getBuildInformation());
    std::string line;
    while (std::getline(info, line)) {
        const std::size_t at = line.find("Parallel framework:");
        if (at != std::string::npos) {
            // "Parallel framework:" has 19 characters; the search skips the padding blanks after
            // it.
            const std::size_t value = line.find_first_not_of(' ', at + 19);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return "unknown";
}

}  // namespace bench
