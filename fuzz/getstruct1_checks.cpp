/*
 * Runs getStruct1 on one call and judges it by the failure log and the overlay file, then returns
 * the name of the outcome.
 */
#include "export_checks.h"

#include "written_images.h"

namespace fuzz {

std::string checkGetStruct1(const Call& call) {
    getStruct1(call.photograph, call.output.text);
    require(logUntouched(call), "getStruct1 wrote the failure log");
    const bool outputThere = fileAt(call.output.text);
    if (!call.loads) {
        require(!outputThere, "getStruct1 wrote a file for an unreadable photograph");
        return "getStruct1 nothing written";
    }
    // Checked both ways: a writable path must have its file, any other path must have none.
    require(outputThere == (call.output.fate == PathFate::written),
            "getStruct1's file is there or missing against its path");
    if (!outputThere) return "getStruct1 nothing written";
    checkImageFile(call.output, cv::Size(call.input.width, call.input.height), 3, "the marked photograph");
    return "getStruct1 overlay written";
}

}  // namespace fuzz
