/*
 * Takes one scoring call from disc search to record: the search fills the frames, the square from
 * them is scored, captioned and written, and the record changes only after the write.
 */
#include "getscore_call.h"

#include "disc_locator.h"
#include "output_write.h"
#include "shared_search.h"
#include "sharpness_score.h"

namespace quenlar {

void scoreDiscSharpness(const ScoreRequest& request, InspectionResult& record,
                        const SharedSearch* shared, WrittenImages* written, CallTrace* trace) {
    DiscFrames frames;
    const LocateOutcome outcome = locateFor(request.imagePath, request.cropX, request.cropY, shared,
                                            getscoreSettings, frames, trace);
    if (outcome != LocateOutcome::accepted) {
        return;
    }
    // Noted ahead of the steps that can raise, so an exception leaves this end in the trace.
    noteEnd(trace, CallEnd::writeFailed);
    // Scored before captioning, since the captions are drawn into the same pixels the score reads.
    const double score = sharpnessScore(frames.discSquare);
    drawScoreCaptions(frames.discSquare, score, request.captionNumber, trace);
    writeOutput(request.outputPath, frames.discSquare);
    if (written != nullptr) written->scoredSquare = frames.discSquare;
    record.status = 1;
    record.score = score;
    noteEnd(trace, CallEnd::completed);
}

}  // namespace quenlar
