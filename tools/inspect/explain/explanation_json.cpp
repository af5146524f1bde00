#include "explanation_json.h"

#include "file_problem.h"
#include "json.h"
#include "photograph_as_taken.h"
#include "reason_code.h"

#include <charconv>

namespace inspect {

namespace {

// A coordinate as short as it reads back: the circle search's values are
// single-precision floats, and moved by whole margins they mostly stay exact
// in single precision.
std::string coordinate(double value) {
    const float single = static_cast<float>(value);
    if (static_cast<double>(single) != value) return formatReal(value);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, single);
    return std::string(buffer, result.ptr);
}

std::string circleJson(const cv::Vec3f& circle, const quenlar::FrameGeometry& map) {
    const cv::Point2d centre = map.toPhotograph(cv::Point2d(circle[0], circle[1]));
    return "{\"x\": " + coordinate(centre.x) + ", \"y\": " + coordinate(centre.y) +
           ", \"r\": " + coordinate(circle[2]) + "}";
}

std::string searchJson(const quenlar::SearchTrace& search, const quenlar::FrameGeometry& map, double threshold) {
    const std::string indent = "        ";
    std::string text = "      {\n" + indent + "\"frame\": " + (search.binarised ? "\"binarised\"" : "\"smoothed\"");
    if (search.binarised) text += ",\n" + indent + "\"threshold\": " + formatReal(threshold);
    text += ",\n" + indent + "\"circles\": [";
    for (std::size_t i = 0; i < search.circles.size(); ++i) {
        text += (i ? ", " : "") + circleJson(search.circles[i], map);
    }
    text += "],\n" + indent + "\"chosen\": " + (search.chose ? circleJson(search.chosen, map) : "null");
    if (search.chose) {
        const cv::Rect square = map.toPhotograph(search.square);
        text += ",\n" + indent + "\"square\": {\"x\": " + std::to_string(square.x) +
                ", \"y\": " + std::to_string(square.y) + ", \"side\": " + std::to_string(square.width) + "}";
    } else {
        text += ",\n" + indent + "\"square\": null";
    }
    text += ",\n" + indent + "\"ratio\": " + (search.measured ? formatReal(search.ratio) : "null");
    text += ",\n" + indent + "\"accepted\": " + (search.accepted ? "true" : "false") + "\n      }";
    return text;
}

std::string callJson(const quenlar::CallTrace& trace, const quenlar::FrameGeometry& map, double threshold) {
    std::string text = "{\n    \"retry_threshold\": " + formatReal(threshold) + ",\n    \"searches\": [";
    for (std::size_t i = 0; i < trace.searches.size(); ++i) {
        text += std::string(i ? "," : "") + "\n" + searchJson(trace.searches[i], map, threshold);
    }
    text += std::string(trace.searches.empty() ? "" : "\n    ") + "],\n    \"reason\": " +
            jsonString(reasonCode(trace.end)) + ",\n    \"radius\": " + std::to_string(trace.roundedRadius) +
            "\n  }";
    return text;
}

std::string sizeJson(int value, bool known) { return known ? std::to_string(value) : std::string("null"); }

}  // namespace

std::string explanationJson(const std::string& photo, std::int32_t cropX, std::int32_t cropY,
                            const quenlar::PairTrace& traces, const std::string& picture) {
    const quenlar::FrameGeometry map = frameGeometry(traces, cropX, cropY);
    cv::Size size;
    const bool read = photographSize(traces, cropX, cropY, size);
    return "{\n  \"photo\": " + jsonString(photo) + ",\n  \"width\": " + sizeJson(size.width, read) +
           ",\n  \"height\": " + sizeJson(size.height, read) + ",\n  \"crop_x\": " +
           std::to_string(cropX) + ",\n  \"crop_y\": " + std::to_string(cropY) + ",\n  \"unreadable\": " +
           (traces.closeUp.end == Reason::unreadable ? jsonString(unreadableCause(photo)) : std::string("null")) +
           ",\n  \"findcircles\": " + callJson(traces.closeUp, map, quenlar::settingsOf(quenlar::InspectionCall::closeUp).retryThreshold) +
           ",\n  \"score\": " + callJson(traces.score, map, quenlar::settingsOf(quenlar::InspectionCall::score).retryThreshold) +
           ",\n  \"picture\": " + (picture.empty() ? std::string("null") : jsonString(picture)) + "\n}";
}

}  // namespace inspect
