/*
 * Builds one JSON object as a string, by plain concatenation, from the traces of the two calls and
 * the diagnosis. explanationJson works out one mapping from frame to photograph and passes it to
 * callJson for each call, which passes it on through searchJson to circleJson, so search results
 * leave here in photograph coordinates. Most values that were not obtained are written as null,
 * while a few keys are left out, and a reader can tell the two apart. The helpers keep no state
 * between calls; the commas and indents of each fit the text that its caller puts around it.
 */
#include "explanation_json.h"

#include "file_problem.h"
#include "json.h"
#include "photograph_as_taken.h"
#include "reason_code.h"
#include "reason_words.h"

#include <charconv>
#include <cmath>

namespace inspect {

namespace {

// A coordinate as short as it reads back: the circle search's values are
// single-precision floats, and moved by whole margins they mostly stay exact
// in single precision.
std::string coordinate(double value) {
    // The double is written in the short float form only when the cast loses nothing. 312.5
    // survives and prints as 312.5; 0.1f moved by 1000 is 1000.1000000014901, which no float
    // holds, so it goes to formatReal with its digits kept.
    const float single = static_cast<float>(value);
    if (static_cast<double>(single) != value) return formatReal(value);
    // to_chars adds no terminating zero, so the string is built from the range up to result.ptr.
    // The shortest form of a float fits easily in 32 characters, which is why the error code is
    // not looked at.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, single);
    return std::string(buffer, result.ptr);
}

// Only the centre goes through the map: margins shift a circle without scaling it, so the radius
// is the same in the frame and in the photograph.
std::string circleJson(const cv::Vec3f& circle, const quenlar::FrameGeometry& map) {
    const cv::Point2d centre = map.toPhotograph(cv::Point2d(circle[0], circle[1]));
    return "{\"x\": " + coordinate(centre.x) + ", \"y\": " + coordinate(centre.y) +
           ", \"r\": " + coordinate(circle[2]) + "}";
}

// Writes one search as an object indented by six spaces with its fields at eight, and no newline
// after the brace, since callJson sets the commas and line breaks between searches. The threshold
// appears for a binarised search only, as the smoothed frame has none.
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
        // One side length is enough, taken from the width. A square can be present while the ratio
        // below is null: a circle was chosen, but nothing was measured in its square.
        const cv::Rect square = map.toPhotograph(search.square);
        text += ",\n" + indent + "\"square\": {\"x\": " + std::to_string(square.x) +
                ", \"y\": " + std::to_string(square.y) + ", \"side\": " + std::to_string(square.width) + "}";
    } else {
        text += ",\n" + indent + "\"square\": null";
    }
    text += ",\n" + indent + "\"ratio\": " + (search.measured ? formatReal(search.ratio) : "null");
    text += ",\n" + indent + "\"accepted\": " + (search.accepted ? "true" : "false");
    // After "accepted", which the report reads right after "ratio".
    const char* side = search.measured ? sideOfRatios(search.ratio) : nullptr;
    // A null pointer stands for no side, either because nothing was measured or because
    // sideOfRatios gave none, so it is tested before jsonString receives it.
    text += ",\n" + indent + "\"ratio_side\": " + (side ? jsonString(side) : std::string("null")) + "\n      }";
    return text;
}

std::string lookedForJson() {
    return "{\"radius_min\": " + std::to_string(quenlar::discRadii.minRadius) +
           ", \"radius_max\": " + std::to_string(quenlar::discRadii.maxRadius) +
           ", \"ratio_min\": " + formatReal(quenlar::acceptedRatios.from) +
           ", \"ratio_max\": " + formatReal(quenlar::acceptedRatios.to) + "}";
}

// Values are rounded to tenths, so 41.26 becomes 412.6, then 413, then 41.3. The side is judged on
// the unrounded radius, so rounding cannot move a disc across a limit. The centre is written
// without the map that circleJson needs.
std::string nearestJson(const Diagnosis& diagnosis) {
    if (!diagnosis.nearest.found) return "null";
    const NearestDisc& disc = diagnosis.nearest;
    return "{\"x\": " + formatReal(std::round(disc.x * 10) / 10) +
           ", \"y\": " + formatReal(std::round(disc.y * 10) / 10) +
           ", \"r\": " + formatReal(std::round(disc.r * 10) / 10) + ", \"side\": " + jsonString(sideOfRadii(disc.r)) +
           "}";
}

// The warnings as a list of {"code", "words", "remedy"}.
std::string warningsJson(const std::vector<std::string>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const ReasonWords words = warningWords(codes[i]);
        text += std::string(i ? ", " : "") + "{\"code\": " + jsonString(codes[i]) +
                ", \"words\": " + jsonString(words.words) + ", \"remedy\": " + jsonString(words.remedy) + "}";
    }
    return text + "]";
}

// One call's warnings: off-edge when its own accepted circle does not follow an
// edge; the photograph's others.
std::vector<std::string> callWarnings(const PhotographWarnings& photograph, double edge) {
    // Works on a copy, so the photograph's own warnings stay as they were for the other call and
    // for the document's last list. A negative edge means not measured and gives no warning, nor
    // does a share exactly equal to offEdgeShare.
    PhotographWarnings call = photograph;
    call.offEdge = edge >= 0 && edge < offEdgeShare;
    return call.codes();
}

std::string callJson(const quenlar::CallTrace& trace, const quenlar::FrameGeometry& map, double threshold,
                     const Diagnosis& diagnosis, const CallDiagnosis& call, double edge,
                     const std::string& writeCause) {
    // The same text serves twice: it shapes the words and the remedy, and is written out as
    // "seen", where an empty one becomes null.
    const std::string seen = seenFor(trace, diagnosis, writeCause);
    const ReasonWords words = reasonWords(reasonCode(trace.end), seen);
    std::string text = "{\n    \"looked_for\": " + lookedForJson() +
                       ",\n    \"retry_threshold\": " + formatReal(threshold) + ",\n    \"searches\": [";
    for (std::size_t i = 0; i < trace.searches.size(); ++i) {
        text += std::string(i ? "," : "") + "\n" + searchJson(trace.searches[i], map, threshold);
    }
    // With no searches the bracket closes at once, as "[]"; otherwise it goes on a line of its own
    // below the last search.
    text += std::string(trace.searches.empty() ? "" : "\n    ") +
            "],\n    \"reason\": " + jsonString(reasonCode(trace.end)) +
            ",\n    \"reason_words\": " + jsonString(words.words) + ",\n    \"remedy\": " + jsonString(words.remedy) +
            ",\n    \"seen\": " + (seen.empty() ? std::string("null") : jsonString(seen)) +
            ",\n    \"radius\": " + std::to_string(trace.roundedRadius);
    // The key is absent when no other disc was looked for, and null when none was found. The note
    // keeps a frame that was too grainy to search from being read as one without a disc.
    if (trace.end == quenlar::CallEnd::noCircle && diagnosis.searched) {
        text += ",\n    \"nearest\": " + nearestJson(diagnosis);
        if (diagnosis.tooGrainy) {
            text += ",\n    \"nearest_note\": \"not searched: the frame is grainy, with edges nearly everywhere\"";
        }
    }
    // Negative marks a support that was not measured, while 0 is a real result and is written.
    // 0.73456 is written as 0.735, but the warning text is made from the unrounded value.
    if (call.edgeSupport >= 0) {
        text += ",\n    \"edge_support\": " + formatReal(std::round(call.edgeSupport * 1000) / 1000) +
                ",\n    \"edge_warning\": " +
                (call.edgeWarning ? jsonString(edgeWarningText(call.edgeSupport)) : std::string("null"));
    }
    // Rounded for printing only: callWarnings compares the full value, so a share printed as equal
    // to the limit can still carry the warning.
    if (edge >= 0) text += ",\n    \"edge_following\": " + formatReal(std::round(edge * 1000) / 1000);
    text += ",\n    \"warnings\": " + warningsJson(callWarnings(diagnosis.warnings, edge));
    return text + "\n  }";
}

std::string sizeJson(int value, bool known) { return known ? std::to_string(value) : std::string("null"); }

}  // namespace

std::string explanationJson(const std::string& photo, std::int32_t cropX, std::int32_t cropY,
                            const quenlar::PairTrace& traces, const std::string& picture, const Diagnosis& diagnosis) {
    const quenlar::FrameGeometry map = frameGeometry(traces, cropX, cropY);
    cv::Size size;
    // When this is false, width and height are written as null, so that the 0 by 0 of a default
    // cv::Size is not taken for a real size.
    const bool read = photographSize(traces, cropX, cropY, size);
    // An unreadable photograph is recognised by the end of findcircles alone, and both calls are
    // still written, so the document keeps its shape. The "warnings" here are the photograph's
    // own, whereas in each call off-edge is decided afresh from that call's edge.
    return "{\n  \"photo\": " + jsonString(photo) + ",\n  \"width\": " + sizeJson(size.width, read) +
           ",\n  \"height\": " + sizeJson(size.height, read) + ",\n  \"crop_x\": " + std::to_string(cropX) +
           ",\n  \"crop_y\": " + std::to_string(cropY) + ",\n  \"unreadable\": " +
           (traces.findcircles.end == Reason::unreadable ? jsonString(diagnosis.unreadableCause)
                                                         : std::string("null")) +
           ",\n  \"findcircles\": " +
           callJson(traces.findcircles, map, quenlar::settingsOf(quenlar::InspectionCall::findcircles).retryThreshold,
                    diagnosis, diagnosis.findcircles, diagnosis.measures.findcirclesEdge,
                    diagnosis.findcirclesWriteCause) +
           ",\n  \"score\": " +
           callJson(traces.getscore, map, quenlar::settingsOf(quenlar::InspectionCall::getscore).retryThreshold,
                    diagnosis, diagnosis.getscore, diagnosis.measures.getscoreEdge, diagnosis.getscoreWriteCause) +
           ",\n  \"warnings\": " + warningsJson(diagnosis.warnings.codes()) +
           ",\n  \"picture\": " + (picture.empty() ? std::string("null") : jsonString(picture)) + "\n}";
}

}  // namespace inspect
