/*
 * Runs getscore on one call and holds the record it returns, the failure log and the output file
 * against what the call's inputs allow. Rules common to every outcome come first, then those of a
 * stopped, a successful and a failed run. The text returned names the outcome reached.
 */
#include "export_checks.h"

#include "written_images.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>

namespace fuzz {

std::string checkGetscore(const Call& call) {
    const InspectionResult r = checkedRecord(recordBytesOf([&] {
        return getscore(call.photograph, spare, spare, call.output.text, call.input.captionNumber, call.cropX,
                        call.cropY);
    }));
    require(r.radius == -1, "getscore wrote a radius");
    require(logUntouched(call), "getscore wrote the failure log");
    const bool outputThere = fileAt(call.output.text);
    if (!call.marginsFit() || call.viewEmpty()) {
        require(initialRecord(r), "getscore changed the record without a frame to search");
        require(!outputThere, "getscore wrote a file without a frame to search");
        return "getscore stopped before the search";
    }
    if (r.status == 1) {
        // Both comparisons are false for NaN, so a NaN score is refused too.
        require(r.score >= 0.0 && r.score <= 255.0, "getscore score outside 0 to 255");
        require(call.output.fate == PathFate::written, "getscore success on a path that cannot be written");
        require(outputThere, "getscore success without its file");
        static cv::Mat image;
        const cv::Mat& square = decoded(call.output.text, cv::IMREAD_UNCHANGED, image);
        require(!square.empty() && square.rows == square.cols, "the scored square is not square");
        const cv::Size frame = call.frameSize();
        // The side is twice the radius, so it is even and lies between 1060 and 1340. A frame 1100
        // pixels wide lowers the upper bound to 1100.
        require(square.rows >= 2 * 530 && square.rows <= 2 * 670 && square.rows % 2 == 0 &&
                    square.rows <= std::min(frame.width, frame.height),
                "the scored square's side is not twice a radius of the band inside the frame");
        checkImageFile(call.output, square.size(), 3, "the scored square");
        return "getscore success";
    }
    require(r.score == -1.0, "getscore failure with a score");
    require(!outputThere, "getscore failure wrote its file");
    return "getscore no score";
}

}  // namespace fuzz
