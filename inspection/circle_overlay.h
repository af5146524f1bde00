// The circle overlay: circles drawn onto the photograph they were found in.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quenlar {

// Draws each circle on `photograph` (outline red, centre ring of radius 2), its
// centre and radius truncated toward zero.
void drawCircles(cv::Mat& photograph, const std::vector<cv::Vec3f>& circles);

}  // namespace quenlar
