#include "diagnostics.h"

#include "photograph_as_taken.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace inspect {

const char* sideOfRadii(double radius) {
    if (radius < quenlar::discRadii.minRadius) return "smaller";
    if (radius > quenlar::discRadii.maxRadius) return "larger";
    return "within";
}

const char* sideOfRatios(double ratio) {
    if (ratio < quenlar::acceptedRatios.from) return "under-exposed";
    if (ratio > quenlar::acceptedRatios.to) return "over-exposed";
    return nullptr;
}

std::string seenFor(const quenlar::CallTrace& trace, const Diagnosis& diagnosis, const std::string& writeCause) {
    switch (trace.end) {
        case quenlar::CallEnd::unreadable: return diagnosis.unreadableCause;
        case quenlar::CallEnd::noCircle:
            return diagnosis.searched && diagnosis.nearest.found ? sideOfRadii(diagnosis.nearest.r) : "";
        case quenlar::CallEnd::retryNoCircle:
        case quenlar::CallEnd::retryRejected:
            for (auto search = trace.searches.rbegin(); search != trace.searches.rend(); ++search) {
                if (!search->measured) continue;
                const char* side = sideOfRatios(search->ratio);
                return side ? side : "";
            }
            return "";
        case quenlar::CallEnd::writeFailed: return writeCause;
        default: return "";
    }
}

std::string edgeWarningText(double support) {
    char share[16];
    std::snprintf(share, sizeof share, "%.0f", support * 100);
    return std::string("the circle does not follow the disc's edge: only ") + share +
           " % of it lies on a strong edge; the disc may be larger than the circle, or not round";
}

cv::Mat smoothedFrame(const cv::Mat& photograph, std::int32_t cropX, std::int32_t cropY) {
    cv::Mat grey;
    cv::cvtColor(quenlar::marginView(photograph, cropX, cropY), grey, cv::COLOR_BGR2GRAY);
    quenlar::turnUpsideDown(grey, grey);
    quenlar::smoothGrey(grey);
    return grey;
}

bool diagnosticSearch(const cv::Mat& frame, cv::Vec3f& found, bool* tooGrainy) {
    const double scale = std::min(1.0, static_cast<double>(diagnosticLongSide) / std::max(frame.cols, frame.rows));
    cv::Mat small;
    if (scale < 1.0) {
        cv::resize(frame, small, cv::Size(), scale, scale, cv::INTER_AREA);
    } else {
        small = frame;
    }
    // The transform's time grows with the edges it votes from: on a frame where
    // grain makes edges nearly everywhere it takes many seconds and finds
    // nothing that means a disc, so such a frame is not searched.
    cv::Mat edges;
    cv::Canny(small, edges, quenlar::cannyUpperThreshold / 2, quenlar::cannyUpperThreshold, 3);
    const bool grainy = cv::countNonZero(edges) > maxEdgeShare * static_cast<double>(edges.total());
    if (tooGrainy != nullptr) *tooGrainy = grainy;
    if (grainy) return false;
    const int shorter = std::min(small.cols, small.rows);
    const quenlar::RadiusRange radii{std::max(1, shorter / 20), std::max(1, shorter / 2)};
    const std::vector<cv::Vec3f> circles = quenlar::searchCircles(small, radii);
    if (circles.empty()) return false;
    // The transform keeps centres 1500 pixels apart, more than the small frame
    // holds: one circle, the strongest.
    const cv::Vec3f& circle = circles.front();
    const double x = (circle[0] + 0.5) / scale - 0.5, y = (circle[1] + 0.5) / scale - 0.5;
    found = cv::Vec3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(circle[2] / scale));
    return true;
}

namespace {

// The share of `points` points along the circle with an edge pixel within two
// pixels across it; points whose whole span lies outside the frame are not
// counted.
double shareOnEdges(const cv::Mat& edges, double cx, double cy, double r, int points) {
    int inside = 0, onEdge = 0;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * CV_PI * i / points;
        const double c = std::cos(angle), s = std::sin(angle);
        bool counted = false, edge = false;
        for (int step = -2; step <= 2 && !edge; ++step) {
            const int x = static_cast<int>(std::lround(cx + (r + step) * c));
            const int y = static_cast<int>(std::lround(cy + (r + step) * s));
            if (x < 0 || y < 0 || x >= edges.cols || y >= edges.rows) continue;
            counted = true;
            edge = edges.at<unsigned char>(y, x) != 0;
        }
        inside += counted ? 1 : 0;
        onEdge += edge ? 1 : 0;
    }
    return inside == 0 ? 0.0 : static_cast<double>(onEdge) / inside;
}

}  // namespace

double edgeSupport(const cv::Mat& frame, const cv::Vec3f& circle) {
    // Strong: |dx| + |dy| of the 3x3 Sobel reaching half the transform's Canny
    // upper threshold, the lower threshold by which its Canny step carries an
    // edge on. A faint disc's edge reaches it all round; the grain of a plain
    // frame does at few pixels.
    cv::Mat dx, dy;
    cv::Sobel(frame, dx, CV_16S, 1, 0, 3);
    cv::Sobel(frame, dy, CV_16S, 0, 1, 3);
    const cv::Mat magnitude = cv::abs(dx) + cv::abs(dy);
    const cv::Mat edges = magnitude >= quenlar::cannyUpperThreshold / 2;
    // The transform's centres and radii come in steps of its accumulator (3
    // pixels) and lie off the disc's by more on a faint disc (18 pixels on the
    // faintest the tests draw): the circle may move by up to 5 % of its radius in
    // centre and radius to where it lies best (in steps of 4 pixels, then of 1),
    // and is then measured at a point per pixel of its length. A circle inside a
    // larger disc stays far from that disc's edge but where it touches it.
    const int searchPoints = 180;
    const int reach = std::max(4, static_cast<int>(std::lround(0.05 * circle[2])));
    double best = -1;
    cv::Vec3d at(circle[0], circle[1], circle[2]);
    const auto tryAround = [&](const cv::Vec3d& from, int span, int step) {
        const cv::Vec3d centre = from;
        for (int ox = -span; ox <= span; ox += step) {
            for (int oy = -span; oy <= span; oy += step) {
                for (int orr = -span; orr <= span; orr += step) {
                    const double r = centre[2] + orr;
                    if (r <= 0) continue;
                    const double share = shareOnEdges(edges, centre[0] + ox, centre[1] + oy, r, searchPoints);
                    if (share > best) {
                        best = share;
                        at = cv::Vec3d(centre[0] + ox, centre[1] + oy, r);
                    }
                }
            }
        }
    };
    tryAround(at, reach / 4 * 4, 4);
    tryAround(at, 3, 1);
    if (best <= 0) return 0.0;
    return shareOnEdges(edges, at[0], at[1], at[2],
                        std::max(searchPoints, static_cast<int>(std::lround(2 * CV_PI * at[2]))));
}

namespace {

// On the frame the accepting search ran on: the smoothed frame, or for a disc
// accepted on the retry the frame binarised at the call's threshold.
CallDiagnosis diagnoseCall(const quenlar::CallTrace& trace, const cv::Mat& frame, quenlar::InspectionCall call) {
    CallDiagnosis diagnosis;
    if (trace.searches.empty() || !trace.searches.back().accepted) return diagnosis;
    const quenlar::SearchTrace& search = trace.searches.back();
    cv::Mat searched;  // a new image: the other call's check reads the smoothed frame still
    if (search.binarised) {
        cv::threshold(frame, searched, quenlar::settingsOf(call).retryThreshold, 255, cv::THRESH_BINARY);
    } else {
        searched = frame;
    }
    diagnosis.edgeSupport = edgeSupport(searched, search.chosen);
    diagnosis.edgeWarning = diagnosis.edgeSupport < edgeSupportWarning;
    return diagnosis;
}

}  // namespace

Diagnosis diagnose(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, bool withSearch) {
    Diagnosis diagnosis;
    const auto accepted = [](const quenlar::CallTrace& trace) {
        return !trace.searches.empty() && trace.searches.back().accepted;
    };
    const bool noCircle =
        traces.findcircles.end == quenlar::CallEnd::noCircle || traces.getscore.end == quenlar::CallEnd::noCircle;
    // Nothing to measure: the photograph is not made again (most failed rows of a batch).
    if (!accepted(traces.findcircles) && !accepted(traces.getscore) && !(withSearch && noCircle)) return diagnosis;
    const cv::Mat photograph = photographAsTaken(traces, cropX, cropY);
    if (photograph.empty()) return diagnosis;
    cv::Mat frame;
    try {
        frame = smoothedFrame(photograph, cropX, cropY);
    } catch (const std::exception&) {
        return diagnosis;  // the margins leave no frame
    }
    const quenlar::FrameGeometry map = frameGeometry(traces, cropX, cropY);
    diagnosis.frameCentre = map.toPhotograph(cv::Point2d((frame.cols - 1) / 2.0, (frame.rows - 1) / 2.0));
    diagnosis.findcircles = diagnoseCall(traces.findcircles, frame, quenlar::InspectionCall::findcircles);
    diagnosis.getscore = diagnoseCall(traces.getscore, frame, quenlar::InspectionCall::getscore);
    if (withSearch && noCircle) {
        diagnosis.searched = true;
        cv::Vec3f found;
        if (diagnosticSearch(frame, found, &diagnosis.tooGrainy)) {
            const cv::Point2d centre = map.toPhotograph(cv::Point2d(found[0], found[1]));
            diagnosis.nearest = {true, centre.x, centre.y, found[2]};
        }
    }
    return diagnosis;
}

}  // namespace inspect
