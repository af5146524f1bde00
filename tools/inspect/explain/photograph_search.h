// Both inspection calls' disc searches on one photograph, run with the library's
// stages linked into the program and nothing written: what explain shows, and
// how a call made through the exports learns why it failed. Coordinates of the
// searches are in the flipped frame; FrameToPhotograph takes them back to the
// photograph's own pixels.
#pragma once

#include "paired_inspection.h"
#include "quenlar.h"
#include "reason_code.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace inspect {

// Decodes the photograph once and runs the locator of findcircles (retry at 70)
// and of getscore (retry at 60) on it, as the calls do, up to acceptance or the
// step that stops them; the traces say where each ended and keep the photograph.
quenlar::PairTrace searchPhotograph(const std::string& photo, std::int32_t cropX, std::int32_t cropY);

// The reason of a call made through an export that returned `record`, after its
// search ended as `searched` says: ok for status 1; the search's end when the
// search stopped the call; else a step after acceptance, the close-up's side
// for findcircles with a `halfSize` that gives none, the writing of the outputs
// otherwise.
Reason reasonAfterExport(const InspectionResult& record, const quenlar::CallTrace& searched,
                         bool findcircles, std::int32_t halfSize);

// The reason of one call made through its export, which returned `record` on
// the photograph with these margins: ok for status 1, else reasonAfterExport
// after that call's own search of the photograph.
Reason exportCallReason(const InspectionResult& record, const std::string& photo, std::int32_t cropX,
                        std::int32_t cropY, bool findcircles, std::int32_t halfSize);

// The photograph as it was taken, from what `traces` keep of it: the whole of
// it, or the flipped colour frame turned back with the margins put around it.
// Empty when it could not be read.
cv::Mat photographAsTaken(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY);

// Its size, without making it; false when it could not be read.
bool photographSize(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, cv::Size& size);

// From the flipped frame (margins cut, upside down) to the photograph as taken.
struct FrameToPhotograph {
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
    int frameRows = 0;

    // A circle's centre; pixel centres lie on whole numbers.
    double x(double frameX) const { return frameX + cropX; }
    double y(double frameY) const { return (frameRows - 1 - frameY) + cropY; }
    // A square of the frame: its top row becomes its bottom row.
    cv::Rect square(const cv::Rect& inFrame) const {
        return cv::Rect(inFrame.x + cropX, frameRows - inFrame.y - inFrame.height + cropY, inFrame.width,
                        inFrame.height);
    }
};

}  // namespace inspect
