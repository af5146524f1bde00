#include "load_photograph.h"

#include <opencv2/imgcodecs.hpp>

namespace quenlar {

cv::Mat loadPhotograph(const std::string& path) {
    try {
        return cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

}  // namespace quenlar
