/*
 * Writes the same explanation as the JSON document, but as indented lines for a person to read.
 * explanationText opens with what was looked for, then callText adds a block for findcircles and
 * one for score, with a line from searchText for each search, and the photograph's warnings and
 * the picture's path close it. An unreadable photograph takes a short way out, with only its cause
 * and remedy.
 */
#include "explanation_text.h"

#include "arguments.h"
#include "file_problem.h"
#include "photograph_as_taken.h"
#include "reason_code.h"
#include "reason_words.h"

#include <cmath>
#include <cstdio>

namespace inspect {

namespace {

// The value is rounded, so 0.4567 with three decimals gives 0.457. snprintf never writes past the
// buffer; a longer result would be cut at 31 characters.
std::string number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string circleText(const cv::Vec3f& circle, const quenlar::FrameGeometry& map) {
    const cv::Point2d centre = map.toPhotograph(cv::Point2d(circle[0], circle[1]));
    return "r " + number(circle[2], 1) + " at (" + number(centre.x, 1) + ", " + number(centre.y, 1) + ")";
}

// The sentence grows as far as the search got and stops there: the count alone, then the chosen
// circle, then its ratio and verdict. A full one reads "on the smoothed frame: 2 circles, chose r
// 40.0 at (312.5, 208.0), ratio 0.457 accepted".
std::string searchText(const quenlar::SearchTrace& search, const quenlar::FrameGeometry& map, double threshold) {
    std::string text = search.binarised ? "on the frame binarised at " + number(threshold, 0) : "on the smoothed frame";
    const std::size_t found = search.circles.size();
    text += ": " + std::to_string(found) + (found == 1 ? " circle" : " circles");
    if (!search.chose) return text;
    text += ", chose " + circleText(search.chosen, map);
    if (!search.measured) return text + ", its square outside the frame";
    text += ", ratio " + number(search.ratio, 3);
    // The side is asked for only after a rejection. It must not be null here, since a null pointer
    // cannot be appended to a std::string.
    return text + (search.accepted ? " accepted" : std::string(" rejected (") + sideOfRatios(search.ratio) + ")");
}

std::string callText(const char* name, const quenlar::CallTrace& trace, const quenlar::FrameGeometry& map,
                     double threshold, const Diagnosis& diagnosis, const CallDiagnosis& call,
                     const std::string& writeCause) {
    const ReasonWords words = reasonWords(reasonCode(trace.end), seenFor(trace, diagnosis, writeCause));
    std::string text = std::string(name) + ": " + words.words + " (" + words.code + ")";
    if (trace.end == quenlar::CallEnd::completed) text += ", radius " + std::to_string(trace.roundedRadius);
    text += "\n";
    // Appends to text by reference, so the order of the calls below is the order of the printed
    // lines.
    const auto line = [&](const std::string& said) { text += "  " + wrapText(said, 4) + "\n"; };
    for (const quenlar::SearchTrace& search : trace.searches) line(searchText(search, map, threshold));
    // Grain is tested before found, because a frame that was not searched must not be reported as
    // having no disc.
    if (trace.end == quenlar::CallEnd::noCircle && diagnosis.searched) {
        const NearestDisc& disc = diagnosis.nearest;
        if (diagnosis.tooGrainy) {
            line("not searched for a disc of another size: the frame is grainy, with edges nearly everywhere");
        } else if (!disc.found) {
            line("there is no disc of any size in the frame");
        } else {
            // Held as a std::string so that the comparison with "within" is of characters, not of
            // pointers. A disc within the radii gets no ending, as it is neither side of what was
            // looked for.
            const std::string side = sideOfRadii(disc.r);
            line("there is a disc of r " + number(disc.r, 1) + " at (" + number(disc.x, 1) + ", " + number(disc.y, 1) +
                 ")" + (side == "within" ? "" : ", " + side + " than looked for"));
        }
    }
    if (call.edgeWarning) line("warning: " + edgeWarningText(call.edgeSupport));
    // A completed call needs no remedy, so its block ends without this line even when it carries
    // an edge warning.
    if (trace.end != quenlar::CallEnd::completed) line(std::string("what to do: ") + words.remedy);
    return text;
}

}  // namespace

std::string explanationText(const std::string& photo, std::int32_t cropX, std::int32_t cropY,
                            const quenlar::PairTrace& traces, const std::string& picture, const Diagnosis& diagnosis) {
    // Returns before the frame's geometry is worked out, and leaves out the calls, the warnings
    // and the picture.
    if (traces.findcircles.end == Reason::unreadable) {
        const ReasonWords words = reasonWords(reasonCode(Reason::unreadable), diagnosis.unreadableCause);
        return wrapText(photo + ": " + words.words + " (" + words.code + "): " + diagnosis.unreadableCause, 2) +
               "\n  " + wrapText(std::string("what to do: ") + words.remedy, 4) + "\n";
    }
    const quenlar::FrameGeometry map = frameGeometry(traces, cropX, cropY);
    // The limits are the same for both calls, so they are said once here, where the JSON repeats
    // them in each call.
    std::string text =
        wrapText(photo + ": looked for a disc of radius " + std::to_string(quenlar::discRadii.minRadius) + " to " +
                     std::to_string(quenlar::discRadii.maxRadius) + " whose square has a white-pixel ratio of " +
                     number(quenlar::acceptedRatios.from, 2) + " to " + number(quenlar::acceptedRatios.to, 2),
                 2) +
        "\n";
    text += callText("findcircles", traces.findcircles, map,
                     quenlar::settingsOf(quenlar::InspectionCall::findcircles).retryThreshold, diagnosis,
                     diagnosis.findcircles, diagnosis.findcirclesWriteCause);
    text +=
        callText("score", traces.getscore, map, quenlar::settingsOf(quenlar::InspectionCall::getscore).retryThreshold,
                 diagnosis, diagnosis.getscore, diagnosis.getscoreWriteCause);
    // The photograph's warnings, each with what to do.
    for (const std::string& code : diagnosis.warnings.codes()) {
        const ReasonWords words = warningWords(code);
        text += wrapText("warning " + code + ": " + words.words + "; what to do: " + words.remedy, 2) + "\n";
    }
    // The path is not passed through wrapText, so it stays in one piece for copying.
    if (!picture.empty()) text += "picture: " + picture + "\n";
    return text;
}

}  // namespace inspect
