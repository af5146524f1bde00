#include "photograph_warnings.h"

#include "diagnostics.h"
#include "photograph_as_taken.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <tuple>

namespace inspect {

double frameGrain(const cv::Mat& grey) {
    if (grey.empty()) return 0.0;
    cv::Mat level, mean;
    grey.convertTo(level, CV_32F);
    cv::blur(level, mean, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    // Every second row and column: the median is as good, at a quarter of the work.
    std::vector<float> residuals;
    residuals.reserve(static_cast<std::size_t>((grey.rows + 1) / 2) * static_cast<std::size_t>((grey.cols + 1) / 2));
    for (int y = 0; y < grey.rows; y += 2) {
        const float* value = level.ptr<float>(y);
        const float* around = mean.ptr<float>(y);
        for (int x = 0; x < grey.cols; x += 2) residuals.push_back(std::fabs(value[x] - around[x]));
    }
    auto middle = residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2);
    std::nth_element(residuals.begin(), middle, residuals.end());
    // For independent grain of deviation s the residual from the 3x3 mean has
    // deviation s * sqrt(8/9).
    return 1.4826 * static_cast<double>(*middle) / std::sqrt(8.0 / 9.0);
}

double edgeFollowing(const cv::Mat& frame, const cv::Vec3f& circle) {
    const double cx = circle[0], cy = circle[1], r = circle[2];
    if (r <= 0) return 0.0;
    // The transform's circles lie off a faint disc's by up to 18 pixels: the
    // edge is looked for within 5 % of the radius across the circle.
    const int reach = std::max(4, static_cast<int>(std::lround(0.05 * r)));
    const int ring = 3;  // pixels of each ring, inside and outside the edge looked at
    const int span = reach + ring;
    const int pointsPerSector = std::max(8, static_cast<int>(std::ceil(2 * CV_PI * r / edgeSectors)));
    std::vector<double> cosines(static_cast<std::size_t>(pointsPerSector)), sines(cosines.size());
    int counted = 0, following = 0;
    // At each distance across the circle, the mean level of the sector's arc
    // and its variance along the arc.
    std::vector<double> level(static_cast<std::size_t>(2 * span + 1)), spread(level.size());
    for (int sector = 0; sector < edgeSectors; ++sector) {
        for (int p = 0; p < pointsPerSector; ++p) {
            const double angle = 2 * CV_PI * (sector + (p + 0.5) / pointsPerSector) / edgeSectors;
            cosines[static_cast<std::size_t>(p)] = std::cos(angle);
            sines[static_cast<std::size_t>(p)] = std::sin(angle);
        }
        bool inside = true;
        for (int d = -span; d <= span && inside; ++d) {
            double sum = 0, squares = 0;
            int n = 0;
            for (int p = 0; p < pointsPerSector; ++p) {
                const int x = static_cast<int>(std::lround(cx + (r + d) * cosines[static_cast<std::size_t>(p)]));
                const int y = static_cast<int>(std::lround(cy + (r + d) * sines[static_cast<std::size_t>(p)]));
                if (x < 0 || y < 0 || x >= frame.cols || y >= frame.rows) continue;
                const double value = frame.at<unsigned char>(y, x);
                sum += value;
                squares += value * value;
                ++n;
            }
            // A sector reaching out of the frame is not judged.
            inside = 2 * n >= pointsPerSector;
            const double mean = n ? sum / n : 0.0;
            level[static_cast<std::size_t>(d + span)] = mean;
            spread[static_cast<std::size_t>(d + span)] = n ? std::max(0.0, squares / n - mean * mean) : 0.0;
        }
        if (!inside) continue;
        ++counted;
        // The distance where the ring inside is brightest against the ring
        // outside, measured in the grain the rings themselves show: along an
        // edge each ring is one level with grain on it; where the circle cuts
        // across an edge, or runs through grain, it is not.
        double best = 0;
        for (int d = -reach; d <= reach; ++d) {
            double in = 0, out = 0, variance = 0;
            for (int k = 1; k <= ring; ++k) {
                const std::size_t inner = static_cast<std::size_t>(d - k + span);
                const std::size_t outer = static_cast<std::size_t>(d + k + span);
                in += level[inner];
                out += level[outer];
                variance += spread[inner] + spread[outer];
            }
            const double contrast = (in - out) / ring;
            if (contrast < minEdgeContrast) continue;
            // A grain under one level (a frame without grain) counts as one.
            const double grain = std::sqrt(variance / (2 * ring));
            best = std::max(best, contrast / std::max(grain, 1.0));
        }
        following += best >= edgeContrastInGrain ? 1 : 0;
    }
    return counted == 0 ? 1.0 : static_cast<double>(following) / counted;
}

double grainScore(double grain) {
    // |dx| of the 3x3 Sobel over independent grain is normal with deviation
    // sqrt(12) times the grain's; its mean absolute value sqrt(2 / pi) times
    // that; |dy| the same.
    return 2 * std::sqrt(12.0) * std::sqrt(2 / CV_PI) * grain;
}

PhotographWarnings measureWarnings(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY,
                                   bool damaged, WarningMeasures* measures) {
    PhotographWarnings warnings;
    warnings.damaged = damaged;
    const auto acceptedSearch = [](const quenlar::CallTrace& trace) -> const quenlar::SearchTrace* {
        return !trace.searches.empty() && trace.searches.back().accepted ? &trace.searches.back() : nullptr;
    };
    const quenlar::SearchTrace* closeUp = acceptedSearch(traces.findcircles);
    const quenlar::SearchTrace* score = acceptedSearch(traces.getscore);
    const cv::Mat photograph = photographAsTaken(traces, cropX, cropY);
    if (photograph.empty()) return warnings;
    cv::Mat frame, blue;
    try {
        frame = smoothedFrame(photograph, cropX, cropY);
        cv::extractChannel(quenlar::marginView(photograph, cropX, cropY), blue, 0);
    } catch (const std::exception&) {
        return warnings;  // the margins leave no frame
    }
    const double rawGrain = frameGrain(blue);
    warnings.grainy = grainScore(rawGrain) > grainyFactor * grainScore(soundGrain);
    WarningMeasures measured;
    measured.grain = rawGrain;
    for (const auto& [search, share, call] :
         {std::tuple{closeUp, &measured.findcirclesEdge, quenlar::InspectionCall::findcircles},
          std::tuple{score, &measured.getscoreEdge, quenlar::InspectionCall::getscore}}) {
        if (search == nullptr) continue;
        // On the frame the accepting search ran on: for a disc accepted on the
        // retry, the smoothed frame binarised at the call's threshold.
        cv::Mat searched = frame;
        if (search->binarised) {
            cv::threshold(frame, searched, quenlar::settingsOf(call).retryThreshold, 255, cv::THRESH_BINARY);
        }
        *share = edgeFollowing(searched, search->chosen);
        warnings.offEdge = warnings.offEdge || *share < offEdgeShare;
    }
    if (measures != nullptr) *measures = measured;
    return warnings;
}

}  // namespace inspect
