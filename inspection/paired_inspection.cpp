#include "paired_inspection.h"

#include "disc_locator.h"
#include "result_record.h"

#include <thread>

namespace quenlar {
namespace {

// As at the C boundary: an error that the call itself lets pass (before
// findcircles' grey conversion, anywhere in getscore) leaves the record as it
// then stands.
void closeUpInto(const CloseUpRequest& request, const SharedSearch* shared,
                 InspectionResult& record) noexcept {
    try {
        if (shared != nullptr) {
            findDiscCloseUp(request, *shared, record);
        } else {
            findDiscCloseUp(request, record);
        }
    } catch (...) {
    }
}

void scoreInto(const ScoreRequest& request, const SharedSearch* shared,
               InspectionResult& record) noexcept {
    try {
        if (shared != nullptr) {
            scoreDiscSharpness(request, *shared, record);
        } else {
            scoreDiscSharpness(request, record);
        }
    } catch (...) {
    }
}

}  // namespace

void inspectBoth(const CloseUpRequest& closeUp, const ScoreRequest& score,
                 InspectionResult& found, InspectionResult& scored,
                 Continuations continuations) noexcept {
    resetRecord(found);
    resetRecord(scored);
    if (closeUp.imagePath != score.imagePath || closeUp.cropX != score.cropX ||
        closeUp.cropY != score.cropY) {
        closeUpInto(closeUp, nullptr, found);
        scoreInto(score, nullptr, scored);
        return;
    }
    const SharedSearch shared = searchFrameOnce(closeUp.imagePath, closeUp.cropX, closeUp.cropY);
    // After an error of the shared steps both parts are short: no thread for them.
    if (continuations == Continuations::sideBySide && !shared.error) {
        std::thread closeUpThread;
        try {
            closeUpThread = std::thread(closeUpInto, std::cref(closeUp), &shared, std::ref(found));
        } catch (...) {
            closeUpInto(closeUp, &shared, found);  // no thread to be had
        }
        scoreInto(score, &shared, scored);
        if (closeUpThread.joinable()) {
            closeUpThread.join();
        }
        return;
    }
    closeUpInto(closeUp, &shared, found);
    scoreInto(score, &shared, scored);
}

}  // namespace quenlar
