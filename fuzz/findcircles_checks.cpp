/*
 * Judges one findcircles call by what it leaves behind: the returned record, the failure log, and
 * whatever is at the output and frame paths. The call is made first and those facts are gathered
 * once; the rest is a decision tree over them that stops the run on a contradiction or returns a
 * name for the outcome. The branches follow how far the call got: margins, empty view, accepted
 * disc, no accepted disc. Each relies on the earlier ones having returned, so their order matters.
 */
#include "export_checks.h"

#include "written_images.h"

#include <algorithm>

namespace fuzz {

// Both paths must be clear of earlier files before the call, because anything found there
// afterwards is taken as this call's work.
std::string checkFindcircles(const Call& call) {
    const CallInput& in = call.input;
    const InspectionResult r = checkedRecord(recordBytesOf([&] {
        return findcircles(call.photograph, spare, spare, call.output.text, call.frame.text, call.saveFrame,
                           captionText(in.caption1), captionText(in.caption2), call.cropX, call.cropY, call.halfSize);
    }));
    // Holds for every outcome, so it is checked before any branching.
    require(r.score == -1.0, "findcircles wrote a score");
    const bool logged = call.logChanged();
    if (logged) {
        // The whole log is compared, so a second line or a change to earlier content fails too.
        require(readAll(logPath) == call.logAfterOneLine(),
                "the failure log did not gain one whole line holding the frame path");
    }
    const bool outputThere = fileAt(call.output.text);
    const bool frameThere = fileAt(call.frame.text);

    if (!call.marginsFit()) {
        require(initialRecord(r), "findcircles changed the record for margins outside the photograph");
        require(!logged && !outputThere && !frameThere,
                "findcircles wrote something for margins outside the photograph");
        return "findcircles stopped at the margins";
    }
    // Without its folder the failure log cannot be written; the rest of the
    // failure path still runs.
    if (!call.logWritable) require(!logged, "a failure-log line without the log's folder");
    // Unlike margins that do not fit, an empty view counts as a failure that must reach the log.
    if (call.viewEmpty()) {
        require(initialRecord(r), "findcircles changed the record for an empty frame");
        require(logged || !call.logWritable, "an empty frame left no failure-log line");
        require(!outputThere && !frameThere, "findcircles wrote a file for an empty frame");
        return "findcircles empty frame";
    }

    const cv::Size frame = call.frameSize();
    // A radius other than -1 means a disc was accepted, even when a later step failed, so status
    // is judged separately.
    if (r.radius != -1) {
        require(r.radius >= 530 && r.radius <= 670, "findcircles radius outside 530 to 670");
        // A radius of 670 needs a frame of at least 1340 pixels both ways.
        require(2 * r.radius <= std::min(frame.width, frame.height),
                "findcircles accepted a disc square larger than the frame");
        // Tested before the doubling below: 2^30 doubled is 2^31, one past INT_MAX, while 2^30 - 1
        // still gives 2147483646.
        const bool sideFits = call.halfSize >= 1 && call.halfSize < (1 << 30);
        const bool frameRequested = call.saveFrame == 1;
        const bool succeeds = sideFits && call.output.fate == PathFate::written &&
                              (!frameRequested || call.frame.fate == PathFate::written);
        const cv::Size closeUp(sideFits ? 2 * call.halfSize : 0, sideFits ? 2 * call.halfSize : 0);
        if (succeeds) {
            require(r.status == 1, "findcircles failed although every step could succeed");
            require(!logged, "a successful findcircles wrote the failure log");
            require(outputThere, "findcircles success without its close-up");
            if (call.frameIsOutput && frameRequested) {
                checkFrameFile(call);  // written second, over the close-up
                return "findcircles success";
            }
            checkImageFile(call.output, closeUp, 1, "the close-up");
            if (frameRequested) {
                require(frameThere, "findcircles success without the requested frame");
                checkFrameFile(call);
            } else if (!call.frameIsOutput) {
                // With a shared path the close-up itself would be found here, so this is asked of
                // separate paths only.
                require(!frameThere, "findcircles saved a frame nobody asked for");
            }
            return "findcircles success";
        }
        require(r.status == -1, "findcircles success although a step had to fail");
        require(logged || !call.logWritable, "findcircles failed after acceptance without a failure-log line");
        if (call.frameIsOutput) {
            // The failure path saves the frame over whatever was written.
            require(outputThere == (call.frame.fate == PathFate::written), "the frame was not saved after the failure");
            if (outputThere) checkFrameFile(call);
        } else {
            // A close-up can outlive a failed call: with halfSize 453, a good output path and a
            // requested frame that cannot be written, the 906 x 906 close-up stays and no frame
            // appears.
            const bool closeUpWritten = sideFits && call.output.fate == PathFate::written;
            require(outputThere == closeUpWritten, "the close-up is there or missing against the failure");
            if (outputThere) checkImageFile(call.output, closeUp, 1, "the close-up");
            require(frameThere == (call.frame.fate == PathFate::written), "the frame was not saved after the failure");
            if (frameThere) checkFrameFile(call);
        }
        return "findcircles failed after acceptance";
    }

    require(r.status == -1, "findcircles success without a radius");
    if (!call.frameIsOutput) require(!outputThere, "findcircles wrote a close-up without accepting a disc");
    if (logged) {
        // After a logged failure the frame is expected whatever saveFrame says.
        require(frameThere == (call.frame.fate == PathFate::written), "the frame was not saved after the failure");
        if (frameThere) checkFrameFile(call);
        return "findcircles failed before acceptance";
    }
    if (!call.logWritable) {
        // A failure before acceptance and a failed search look alike now: the
        // frame is saved wherever it can be when saveFrame asks for it.
        if (frameThere) require(call.frame.fate == PathFate::written, "a frame where none can be written");
        if (call.saveFrame == 1 && call.frame.fate == PathFate::written) {
            require(frameThere, "the requested frame was not saved");
        }
        if (frameThere) checkFrameFile(call);
        return "findcircles no disc or failed, log folder missing";
    }
    // No circle, or the retry failed: frame saves only, none of them raising.
    require(!(call.frame.fate == PathFate::raises && call.saveFrame == 1),
            "a frame save that raises left no failure-log line");
    if (call.saveFrame == 1 && call.frame.fate == PathFate::written) {
        require(frameThere, "the requested frame was not saved after the search failed");
    }
    // A frame nobody requested is tolerated here, but its content must still be right.
    if (frameThere) {
        checkFrameFile(call);
        return "findcircles no disc, frame saved";
    }
    // Reached when saveFrame is not 1, or when the frame's path fails without raising.
    return "findcircles no disc, nothing saved";
}

}  // namespace fuzz
