/*
 * Draws the traced searches over a copy of the photograph: the circles found, the chosen ones with
 * their squares and labels, the guide radii, the warnings and the retries' binarised frames. The
 * function drawn makes the copy, sets the insets' places aside and then calls Drawing step by
 * step; later shapes cover earlier ones, and labels keep clear of a shared list of taken boxes. A
 * trace's circles and squares go from frame pixels through the frame geometry to the photograph's,
 * then by the scale to the picture's. The full-size picture gets a caption over its bottom edge;
 * the thumbnail is drawn at a reduced scale where needed and has none.
 */
#include "explain_picture.h"

#include "photograph_as_taken.h"
#include "reason_code.h"
#include "reason_words.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <utility>

namespace inspect {

namespace {

// Channels are in OpenCV's blue, green, red order: (0, 255, 255) has no blue and so shows as
// yellow.
const cv::Scalar firstCircleColour(0, 255, 255);   // yellow: circles of the first search
const cv::Scalar closeUpRetryColour(255, 255, 0);  // cyan: circles of findcircles' retry
const cv::Scalar scoreRetryColour(255, 0, 255);    // magenta: circles of score's retry
const cv::Scalar acceptedColour(0, 200, 0);
const cv::Scalar rejectedColour(0, 0, 255);
// Orange: a chosen disc whose square was not measured, as it lies outside the frame.
const cv::Scalar outsideColour(0, 140, 255);
const cv::Scalar marginColour(200, 200, 200);
const cv::Scalar guideColour(255, 255, 255);  // white: the radii the search looked for
const cv::Scalar nearestColour(255, 150, 0);  // blue: the disc the diagnostic search found
const cv::Scalar warningColour(0, 80, 255);   // orange-red: an accepted circle off the disc's edge
const cv::Scalar edgingColour(0, 0, 0);       // black: beneath white lines, around insets
const cv::Scalar captionBackground(40, 40, 40);
const cv::Scalar captionColour(255, 255, 255);

// Paints at once on a picture it holds only by reference, so the picture must outlive it and the
// order of calls decides what covers what. Insets have to be reserved before the first label is
// drawn, because a label avoids only the boxes already in taken_.
class Drawing {
public:
    Drawing(cv::Mat& picture, double scale, const quenlar::FrameGeometry& map)
        : picture_(picture), scale_(scale), map_(map) {
        // Lines and letters grow with the longer side, so that they look alike on large and small
        // pictures: 4000 pixels give a thickness of 5 and a font scale of 2.5.
        const int longSide = std::max(picture.cols, picture.rows);
        thickness_ = std::max(1, static_cast<int>(std::lround(longSide / 800.0)));
        fontScale_ = std::max(0.3, longSide / 1600.0);
        withLabels_ = longSide >= 600;
    }

    void margins(std::int32_t cropX, std::int32_t cropY, cv::Size photograph) {
        if (cropX == 0 && cropY == 0) return;
        // The calls saw the photograph from the crop corner to its last pixel, hence the - 1.
        // Without margins the outline would only frame the whole picture, so it is left out above.
        cv::rectangle(picture_, point(cropX, cropY), point(photograph.width - 1, photograph.height - 1), marginColour,
                      thickness_, cv::LINE_AA);
    }

    void circles(const quenlar::SearchTrace& search, const cv::Scalar& colour) {
        // The chosen circle is among these; chosen() later paints over it at double width.
        for (const cv::Vec3f& circle : search.circles) {
            cv::circle(picture_, centre(circle), radius(circle[2]), colour, thickness_, cv::LINE_AA);
        }
    }

    // The chosen circle of `search`, its square and the label beside it.
    void chosen(const quenlar::SearchTrace& search, const char* call) {
        if (!search.chose) return;
        // Three outcomes: accepted, measured but refused, and not measured at all.
        const cv::Scalar colour = search.accepted ? acceptedColour : search.measured ? rejectedColour : outsideColour;
        cv::circle(picture_, centre(search.chosen), radius(search.chosen[2]), colour, 2 * thickness_, cv::LINE_AA);
        const cv::Rect square = map_.toPhotograph(search.square);
        const cv::Point topLeft = point(square.x, square.y);
        // A cv::Rect ends before x + width, while cv::rectangle draws its corner points: x 100 and
        // width 50 end at pixel 149.
        const cv::Point bottomRight = point(square.x + square.width - 1, square.y + square.height - 1);
        cv::rectangle(picture_, topLeft, bottomRight, colour, 2 * thickness_, cv::LINE_AA);
        label(labelText(search, call), topLeft, bottomRight, colour);
    }

    // The radii looked for, as two circles around the disc the diagnostic search
    // found (around the frame's centre when it found none), and that disc.
    void guides(const Diagnosis& diagnosis) {
        if (!diagnosis.searched) return;
        const NearestDisc& disc = diagnosis.nearest;
        // Both points are already in the photograph's coordinates, so they go straight to point()
        // and not through map_ as a trace's circles do.
        const cv::Point2d at = disc.found ? cv::Point2d(disc.x, disc.y) : diagnosis.frameCentre;
        const cv::Point centre = point(at.x, at.y);
        // White on a dark edging, so that they show on a light disc and on a dark one.
        for (const int r : {quenlar::discRadii.minRadius, quenlar::discRadii.maxRadius}) {
            // Three line widths of black under one of white leave one dark width on either side.
            cv::circle(picture_, centre, radius(static_cast<float>(r)), edgingColour, 3 * thickness_, cv::LINE_AA);
            cv::circle(picture_, centre, radius(static_cast<float>(r)), guideColour, thickness_, cv::LINE_AA);
        }
        // The labels here are all placed around the box of the outer guide circle. The first one's
        // box is taken by the time the next is drawn, so that one looks for another place.
        const int outer = radius(static_cast<float>(quenlar::discRadii.maxRadius));
        label("looked for: a disc of radius " + std::to_string(quenlar::discRadii.minRadius) + " to " +
                  std::to_string(quenlar::discRadii.maxRadius),
              centre - cv::Point(outer, outer), centre + cv::Point(outer, outer), guideColour);
        if (!disc.found) {
            label("no disc of any size found", centre - cv::Point(outer, outer), centre + cv::Point(outer, outer),
                  nearestColour);
            return;
        }
        const int r = radius(static_cast<float>(disc.r));
        cv::circle(picture_, centre, r, nearestColour, 2 * thickness_, cv::LINE_AA);
        // Held as a std::string so that == below compares the words and not two pointers.
        const std::string side = sideOfRadii(disc.r);
        label("found: a disc of radius " + std::to_string(std::lround(disc.r)) +
                  (side == "within" ? std::string(", within the radii") : ", " + side + " than looked for"),
              centre - cv::Point(outer, outer), centre + cv::Point(outer, outer), nearestColour);
    }

    // The chosen circle of an accepted disc that does not follow the disc's
    // edge: too few of its points on a strong edge, or of its sectors along a
    // disc's edge (the warning off-edge, `following` its share).
    void edgeWarning(const quenlar::CallTrace& trace, const CallDiagnosis& call, double following, const char* name) {
        // A negative share raises no warning.
        const bool offEdge = following >= 0 && following < offEdgeShare;
        if (!call.edgeWarning && !offEdge) return;
        // back() needs a search in the trace. diagnoseCall sets edgeWarning only when the last
        // search was accepted; a share of 0 or more must likewise come only with a trace that has
        // one.
        const quenlar::SearchTrace& search = trace.searches.back();
        cv::circle(picture_, centre(search.chosen), radius(search.chosen[2]), warningColour, 2 * thickness_,
                   cv::LINE_AA);
        const cv::Rect square = map_.toPhotograph(search.square);
        char text[160];
        // When both conditions hold, the label speaks of the off-edge share; the caption still
        // reports edgeWarning by itself.
        if (offEdge) {
            std::snprintf(text, sizeof text, "%s: off-edge, %.0f %% of the circle along a disc's edge", name,
                          following * 100);
        } else {
            std::snprintf(text, sizeof text, "%s: only %.0f %% of the circle on the disc's edge", name,
                          call.edgeSupport * 100);
        }
        label(text, point(square.x, square.y), point(square.x + square.width - 1, square.y + square.height - 1),
              warningColour);
    }

    // Where a retry's inset goes, with its title below it: top right, side by
    // side, slot 0 rightmost. Empty when it does not fit. Labels keep out of it.
    cv::Rect insetArea(cv::Size frame, int slot, const std::string& title) const {
        // The inset's longer side is a quarter of the picture's. For a picture and a frame of 4000
        // by 3000 the image is 1000 by 750 and the margin 20, so slot 0 starts at x 2980 and slot
        // 1 at 1960.
        const double insetScale = insetScaleFor(frame);
        const cv::Size small(std::max(1, static_cast<int>(std::lround(frame.width * insetScale))),
                             std::max(1, static_cast<int>(std::lround(frame.height * insetScale))));
        const int margin = 4 * thickness_;
        int baseline = 0;
        // The 0.8 has to match the font factor in binarisedInset, which draws the title: the
        // height reserved below the image is measured here.
        const cv::Size text = cv::getTextSize(title, cv::FONT_HERSHEY_SIMPLEX, fontScale_ * 0.8, thickness_, &baseline);
        const cv::Rect area(picture_.cols - (slot + 1) * (small.width + margin), margin, small.width,
                            small.height + margin + text.height + baseline + thickness_);
        // The empty rectangle carries "does not fit" onwards: reserve() ignores it,
        // binarisedInset() draws nothing and the layout leaves it out.
        if (area.x < margin || area.y + area.height > picture_.rows) return cv::Rect();
        return area;
    }

    // Used both for measuring the place and for drawing, so that the two agree on the text, such
    // as "findcircles retry, at 70".
    static std::string insetTitle(const char* call, double threshold) {
        char text[96];
        std::snprintf(text, sizeof text, "%s retry, at %.0f", call, threshold);
        return text;
    }

    // Keeps the labels out of `area`.
    void reserve(const cv::Rect& area) {
        if (!area.empty()) taken_.push_back(area);
    }

    // A retry's binarised frame, small, in `area` (insetArea's): white where
    // the smoothed frame is above the threshold, with the circles the retry
    // found on it, framed dark outside and light inside so that it stands out
    // from any photograph, whatever it holds, and titled below.
    void binarisedInset(const cv::Mat& frame, const quenlar::SearchTrace& search, double threshold, const char* call,
                        const cv::Rect& area) {
        if (!withLabels_ || frame.empty() || area.empty()) return;
        // A new image, because the grey frame is shared by both calls' insets, each with its own
        // threshold.
        cv::Mat binary;
        cv::threshold(frame, binary, threshold, 255, cv::THRESH_BINARY);
        quenlar::turnUpsideDown(binary, binary);  // as the photograph stands
        const double insetScale = insetScaleFor(frame.size());
        cv::Mat small;
        cv::resize(binary, small, cv::Size(), insetScale, insetScale, cv::INTER_AREA);
        // Three channels from here on, for the coloured circles and for the copy into the picture.
        cv::cvtColor(small, small, cv::COLOR_GRAY2BGR);
        const cv::Scalar colour = search.accepted ? acceptedColour : rejectedColour;
        for (const cv::Vec3f& circle : search.circles) {
            // The search ran on the upside-down frame while the image has been turned back, so y
            // is mirrored: in a frame of 100 rows a centre at y 10 goes to 89.
            const cv::Point2d at(circle[0], frame.rows - 1 - circle[1]);
            cv::circle(small,
                       cv::Point(static_cast<int>(std::lround(at.x * insetScale)),
                                 static_cast<int>(std::lround(at.y * insetScale))),
                       std::max(1, static_cast<int>(std::lround(circle[2] * insetScale))), colour, thickness_,
                       cv::LINE_AA);
        }
        // The smaller of the two sizes absorbs a pixel of difference between cv::resize's rounding
        // and insetArea's. Size and type have to match for copyTo to write into the picture;
        // otherwise OpenCV allocates a new image and the picture stays unchanged.
        const cv::Rect image(area.x, area.y, std::min(small.cols, area.width), std::min(small.rows, area.height));
        small(cv::Rect(0, 0, image.width, image.height)).copyTo(picture_(image));
        const int edging = 2 * thickness_;
        // The dark line runs two line widths outside the image, so the light frame drawn on the
        // image's own border does not cover it.
        cv::rectangle(picture_,
                      cv::Rect(image.x - edging, image.y - edging, image.width + 2 * edging, image.height + 2 * edging),
                      edgingColour, edging);
        cv::rectangle(picture_, image, guideColour, thickness_);
        const std::string text = insetTitle(call, threshold);
        const double fontScale = fontScale_ * 0.8;
        int baseline = 0;
        const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale, thickness_, &baseline);
        // A title wider than its image would run into the next slot or off the picture, so it is
        // left out.
        if (size.width > image.width) return;
        const cv::Point at(image.x, image.y + image.height + size.height + 4 * thickness_);
        // Black at triple width first, the light letters over it, to be legible on bright and dark
        // ground alike.
        cv::putText(picture_, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale, cv::Scalar(0, 0, 0), 3 * thickness_,
                    cv::LINE_AA);
        cv::putText(picture_, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale, guideColour, thickness_, cv::LINE_AA);
    }

    // The boxes the labels were drawn in, the outline of their letters included.
    const std::vector<cv::Rect>& labelBoxes() const { return labelBoxes_; }

private:
    // Depends on nothing but the picture's and the frame's sizes, so insetArea and binarisedInset
    // arrive at the same scale without passing it on.
    double insetScaleFor(cv::Size frame) const {
        return std::max(picture_.cols, picture_.rows) / 4.0 / std::max(frame.width, frame.height);
    }
    // Photograph pixels to picture pixels, rounded to the nearest: at scale 0.25 the point (1000,
    // 603) becomes (250, 151).
    cv::Point point(double x, double y) const {
        return cv::Point(static_cast<int>(std::lround(x * scale_)), static_cast<int>(std::lround(y * scale_)));
    }
    // For circles as a trace holds them, in the searched frame's pixels; a point already in the
    // photograph's coordinates must use point() instead.
    cv::Point centre(const cv::Vec3f& circle) const {
        const cv::Point2d inPhotograph = map_.toPhotograph(cv::Point2d(circle[0], circle[1]));
        return point(inPhotograph.x, inPhotograph.y);
    }
    // Radii need only the scale, not map_. At least 1, so that a small circle still shows on a
    // thumbnail.
    int radius(float r) const { return std::max(1, static_cast<int>(std::lround(r * scale_))); }

    std::string labelText(const quenlar::SearchTrace& search, const char* call) const {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.3f", search.ratio);
        std::string text = std::string(call) + (search.binarised ? " retry: " : ": ");
        // Asked first, because the ratio says nothing unless the square was measured.
        if (!search.measured) return text + "square outside the frame";
        if (search.accepted) return text + "ratio " + ratio + " accepted";
        const bool under = search.ratio < quenlar::acceptedRatios.from;
        char band[64];
        // With a band from 0.45 a retry's ratio of 0.3 reads "findcircles retry: ratio 0.300 <
        // 0.45: under-exposed". sideOfRatios gives null inside the band, so this relies on a
        // refused ratio lying outside it.
        std::snprintf(band, sizeof band, " %s %.2f: %s", under ? "<" : ">",
                      under ? quenlar::acceptedRatios.from : quenlar::acceptedRatios.to, sideOfRatios(search.ratio));
        return text + "ratio " + ratio + band;
    }

    // Beside the square's top right corner, else beside its top left corner, else
    // just inside it, inside the picture wherever the square lies; lower down,
    // line by line, where another label or an inset is already. Where nothing
    // is free, the first place.
    void label(const std::string& text, const cv::Point& topLeft, const cv::Point& bottomRight,
               const cv::Scalar& colour) {
        if (!withLabels_) return;  // too small to read: the colours tell
        int baseline = 0;
        const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale_, thickness_, &baseline);
        const int lineHeight = size.height + baseline + 2 * thickness_;
        const int outline = 2 * thickness_;  // the dark edging of the letters
        const int sides[] = {bottomRight.x + 3 * thickness_, topLeft.x - 3 * thickness_ - size.width,
                             topLeft.x + 3 * thickness_};
        // putText's origin is the left end of the baseline, not a corner: the box reaches up by
        // the letters' height and down by what hangs below the baseline, widened by the outline.
        const auto boxAt = [&](const cv::Point& origin) {
            return cv::Rect(origin.x - outline, origin.y - size.height - outline, size.width + 2 * outline,
                            size.height + baseline + 2 * outline);
        };
        const cv::Rect whole(0, 0, picture_.cols, picture_.rows);
        std::optional<cv::Point> first, chosen;
        // One attempt per line that fits the picture's height, and at least one, so the search for
        // a place ends.
        const int lines = std::max(1, picture_.rows / lineHeight);
        for (int line = 0; line < lines && !chosen; ++line) {
            for (int side : sides) {
                // A side where the text would run over the left or right border is not tried.
                if (side + size.width > picture_.cols || side < 0) continue;
                const int y = topLeft.y + size.height + 3 * thickness_ + line * lineHeight;
                // Clamping y brings back a label whose square starts above or below the picture.
                // The inner std::max keeps the upper bound from falling below the lower one, which
                // std::clamp requires.
                const cv::Point origin(std::clamp(side, 0, std::max(0, picture_.cols - size.width)),
                                       std::clamp(y, size.height, std::max(size.height, picture_.rows - baseline)));
                if (!first) first = origin;
                const cv::Rect box = boxAt(origin);
                // The intersection equals the box only if the whole box, outline included, lies
                // inside the picture. Boxes that merely touch have an intersection of area 0 and
                // do not collide.
                const bool free = (box & whole) == box &&
                                  std::none_of(taken_.begin(), taken_.end(),
                                               [&](const cv::Rect& other) { return (box & other).area() > 0; });
                if (free) {
                    chosen = origin;
                    break;
                }
            }
        }
        // Reached when the text fits at none of the three sides, in which case it starts at the
        // left border.
        if (!first) first = cv::Point(0, std::clamp(topLeft.y + size.height, size.height, picture_.rows - baseline));
        const cv::Point at = chosen ? *chosen : *first;
        // Recorded even if the place was not free, so that later labels avoid this one too.
        // labelBoxes_ keeps the labels alone, since taken_ holds the insets as well.
        taken_.push_back(boxAt(at));
        labelBoxes_.push_back(boxAt(at));
        cv::putText(picture_, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale_, cv::Scalar(0, 0, 0), 3 * thickness_,
                    cv::LINE_AA);
        cv::putText(picture_, text, at, cv::FONT_HERSHEY_SIMPLEX, fontScale_, colour, thickness_, cv::LINE_AA);
    }

    cv::Mat& picture_;
    double scale_;
    quenlar::FrameGeometry map_;
    int thickness_ = 1;
    double fontScale_ = 1.0;
    bool withLabels_ = true;
    std::vector<cv::Rect> taken_;  // labels and insets
    std::vector<cv::Rect> labelBoxes_;
};

// The caption along the picture's bottom edge: for each call (once when both stopped for the
// same reason) the reason in words, its code and what to do, wrapped to the
// picture's width.
cv::Mat withCaption(const cv::Mat& picture, const quenlar::PairTrace& traces, const Diagnosis& diagnosis) {
    const int longSide = std::max(picture.cols, picture.rows);
    const int thickness = std::max(1, static_cast<int>(std::lround(longSide / 800.0)));
    // Slightly smaller than the labels' letters: at 3600 pixels 2.0 against 2.25.
    const double fontScale = std::max(0.4, longSide / 1800.0);
    std::vector<std::string> paragraphs;
    // A completed call gets its reason and code only; the remedy is added for the other ends.
    const auto paragraph = [&](const std::string& calls, const quenlar::CallTrace& trace, const std::string& seen) {
        const ReasonWords words = reasonWords(reasonCode(trace.end), seen);
        std::string text = calls + ": " + words.words + " (" + words.code + ")";
        if (trace.end != quenlar::CallEnd::completed) text += ". What to do: " + std::string(words.remedy);
        paragraphs.push_back(text);
    };
    const std::string closeUpSeen = seenFor(traces.findcircles, diagnosis, diagnosis.findcirclesWriteCause);
    const std::string scoreSeen = seenFor(traces.getscore, diagnosis, diagnosis.getscoreWriteCause);
    // The same end is not enough to merge the two: both calls can end in retry-rejected, one
    // under-exposed and one over-exposed, and what was seen selects the remedy.
    if (traces.findcircles.end == traces.getscore.end && closeUpSeen == scoreSeen) {
        paragraph("findcircles and score", traces.findcircles, closeUpSeen);
    } else {
        paragraph("findcircles", traces.findcircles, closeUpSeen);
        paragraph("score", traces.getscore, scoreSeen);
    }
    // The warnings, each with what to do.
    for (const std::string& code : diagnosis.warnings.codes()) {
        const ReasonWords words = warningWords(code);
        paragraphs.push_back("Warning (" + code + "): " + words.words + ". What to do: " + words.remedy);
    }
    for (const auto& [name, call] :
         {std::make_pair("findcircles", &diagnosis.findcircles), std::make_pair("score", &diagnosis.getscore)}) {
        if (call->edgeWarning)
            paragraphs.push_back(std::string("Warning, ") + name + ": " + edgeWarningText(call->edgeSupport));
    }
    int baseline = 0;
    // One height for all lines: letters, the part below the baseline and four line widths of
    // spacing.
    const int lineHeight = cv::getTextSize("Mg", cv::FONT_HERSHEY_SIMPLEX, fontScale, thickness, &baseline).height +
                           baseline + 4 * thickness;
    const int margin = 6 * thickness;
    std::vector<std::string> lines;
    for (const std::string& text : paragraphs) {
        std::string line;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t space = text.find(' ', at);
            const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at = space == std::string::npos ? text.size() : space + 1;
            const std::string longer = line.empty() ? word : line + " " + word;
            // Greedy wrapping: a word joins the line unless that makes it wider than the picture
            // less both margins. The test for an empty line lets a word that is too wide by itself
            // have its own line, instead of pushing an empty one before it.
            if (!line.empty() &&
                cv::getTextSize(longer, cv::FONT_HERSHEY_SIMPLEX, fontScale, thickness, &baseline).width >
                    picture.cols - 2 * margin) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        // The loop pushes a line only when the next word overflows it, so the paragraph's last
        // line is still pending here.
        lines.push_back(line);
    }
    // Over the bottom of the picture, which keeps the photograph's size.
    cv::Mat captioned = picture.clone();
    // Limited to the picture's height, because OpenCV throws on a region that reaches outside the
    // image.
    const int bandHeight = std::min(picture.rows, static_cast<int>(lines.size()) * lineHeight + 2 * margin);
    const int top = picture.rows - bandHeight;
    captioned(cv::Rect(0, top, picture.cols, bandHeight)).setTo(captionBackground);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The baseline of line i: the line's lower end, less the part below the baseline and half
        // of the spacing. The measurements while wrapping wrote baseline again, but with the same
        // font, scale and thickness.
        const int y = top + margin + static_cast<int>(i + 1) * lineHeight - baseline - 2 * thickness;
        cv::putText(captioned, lines[i], cv::Point(margin, y), cv::FONT_HERSHEY_SIMPLEX, fontScale, captionColour,
                    thickness, cv::LINE_AA);
    }
    return captioned;
}

// Gives an empty image, and leaves the layout untouched, when the photograph cannot be made again
// from the traces.
cv::Mat drawn(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, double scale,
              const Diagnosis& diagnosis, PictureLayout* layout) {
    const cv::Mat photograph = photographAsTaken(traces, cropX, cropY);
    if (photograph.empty()) return cv::Mat();
    cv::Mat picture;
    if (scale < 1.0) {
        // Each side is at least 1: a very narrow photograph could otherwise round to 0, which
        // cv::resize refuses.
        const cv::Size size(std::max(1, static_cast<int>(std::lround(photograph.cols * scale))),
                            std::max(1, static_cast<int>(std::lround(photograph.rows * scale))));
        cv::resize(photograph, picture, size, 0, 0, cv::INTER_AREA);
    } else {
        // Scales above 1 count as 1, so nothing is enlarged. The clone keeps the photograph free
        // of drawing, as smoothedFrame reads it again below.
        scale = 1.0;
        picture = photograph.clone();
    }
    Drawing drawing(picture, scale, frameGeometry(traces, cropX, cropY));
    drawing.margins(cropX, cropY, photograph.size());
    // Each retry's binarised frame, small in a corner: its place kept first, so
    // that no label lands on it.
    struct Inset {
        // Points into the caller's traces, which outlive the list.
        const quenlar::SearchTrace* search;
        double threshold;
        const char* call;
        cv::Rect area;
    };
    std::vector<Inset> insets;
    cv::Mat frame;
    const bool retried = (!traces.findcircles.searches.empty() && traces.findcircles.searches.back().binarised) ||
                         (!traces.getscore.searches.empty() && traces.getscore.searches.back().binarised);
    // A reduced picture gets no insets and is spared smoothing the frame again.
    if (retried && scale >= 1.0) {
        frame = smoothedFrame(photograph, cropX, cropY);
        for (const quenlar::InspectionCall call :
             {quenlar::InspectionCall::findcircles, quenlar::InspectionCall::getscore}) {
            const quenlar::CallTrace& trace =
                call == quenlar::InspectionCall::findcircles ? traces.findcircles : traces.getscore;
            if (trace.searches.empty() || !trace.searches.back().binarised || frame.empty()) continue;
            const char* name = call == quenlar::InspectionCall::findcircles ? "findcircles" : "score";
            const double threshold = quenlar::settingsOf(call).retryThreshold;
            // The slot is the number of insets listed so far: score's goes to slot 0 when
            // findcircles had no retry, else to slot 1.
            const cv::Rect area =
                drawing.insetArea(frame.size(), static_cast<int>(insets.size()), Drawing::insetTitle(name, threshold));
            drawing.reserve(area);
            insets.push_back({&trace.searches.back(), threshold, name, area});
        }
    }
    // The first search is the same for both calls; each call has its own retry.
    const std::pair<const quenlar::CallTrace*, cv::Scalar> calls[] = {{&traces.findcircles, closeUpRetryColour},
                                                                      {&traces.getscore, scoreRetryColour}};
    for (const auto& [trace, retryColour] : calls) {
        for (const quenlar::SearchTrace& search : trace->searches) {
            drawing.circles(search, search.binarised ? retryColour : firstCircleColour);
        }
    }
    // A loop of its own, so that the thin circles of both calls are down before a chosen one is
    // drawn and cannot cross it.
    for (const auto& [trace, retryColour] : calls) {
        for (const quenlar::SearchTrace& search : trace->searches) {
            drawing.chosen(search, trace == &traces.findcircles ? "findcircles" : "score");
        }
    }
    drawing.guides(diagnosis);
    drawing.edgeWarning(traces.findcircles, diagnosis.findcircles, diagnosis.measures.findcirclesEdge, "findcircles");
    drawing.edgeWarning(traces.getscore, diagnosis.getscore, diagnosis.measures.getscoreEdge, "score");
    // After all circles, which would otherwise run across the insets; the labels have kept clear
    // through reserve().
    for (const Inset& inset : insets)
        drawing.binarisedInset(frame, *inset.search, inset.threshold, inset.call, inset.area);
    if (layout != nullptr) {
        layout->labels = drawing.labelBoxes();
        // Emptied first, so that a caller may hand in the same layout again.
        layout->insets.clear();
        for (const Inset& inset : insets) {
            if (!inset.area.empty()) layout->insets.push_back(inset.area);
        }
    }
    return picture;
}

}  // namespace

// The layout describes the picture before its caption, whose band may cover some of the boxes
// listed.
cv::Mat explainPicture(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY,
                       const Diagnosis& diagnosis, PictureLayout* layout) {
    const cv::Mat picture = drawn(traces, cropX, cropY, 1.0, diagnosis, layout);
    return picture.empty() ? picture : withCaption(picture, traces, diagnosis);
}

cv::Mat explainThumbnail(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, int longSide,
                         const Diagnosis& diagnosis) {
    cv::Size size;
    // Needs only the size, to settle the scale before the photograph is made again; an empty image
    // tells the caller that there is none.
    if (!photographSize(traces, cropX, cropY, size)) return cv::Mat();
    const int photographLongSide = std::max(size.width, size.height);
    // 4000 by 3000 with a longSide of 400 gives 0.1 and a picture of 400 by 300. Without the cast
    // the integer division would give 0.
    const double scale = photographLongSide > longSide ? static_cast<double>(longSide) / photographLongSide : 1.0;
    return drawn(traces, cropX, cropY, scale, diagnosis, nullptr);
}

}  // namespace inspect
