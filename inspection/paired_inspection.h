// Both inspection calls on one photograph with one decode: the locator's
// settings-free steps (load, margin view, flip, grey, smoothing, first circle
// search) run once, and findcircles and getscore each go on from them with their
// own settings. Also the calls' searches alone, for a caller that wants to know
// where they would stop without writing anything.
#pragma once

#include "calls.h"
#include "disc_locator.h"
#include "observer.h"
#include "quenlar.h"

#include <opencv2/core.hpp>

#include <string>

namespace quenlar {

// How the two calls go on from the shared steps.
enum class Continuations {
    oneAfterTheOther,  // findcircles' part, then getscore's
    // findcircles' part on a thread of its own beside getscore's. For requests
    // whose written files are all different files (the close-up, the frame and
    // the scored square); the failure log is findcircles' alone.
    sideBySide,
};

// What a caller keeps of the loaded photograph, to show it again as it was taken.
struct KeptPhotograph {
    enum class Mode { whole, margins };
    Mode mode = Mode::whole;
    // With `whole`: a handle on the photograph (not a copy), empty when it could
    // not be read. With `margins` the same until the flipped colour frame is
    // made, which holds the rest of the photograph; then copies of the left
    // margin (every row) and of the top margin (right of it) instead, so that
    // the photograph is not held while the calls go on.
    cv::Mat whole;
    cv::Mat leftMargin;
    cv::Mat topMargin;
};

// How both calls' searches went, where each ended and what each wrote, with
// what it takes to show the photograph as it was taken: the flipped colour
// frame (a handle on the shared one) and the margins cut off it
// (KeptPhotograph, mode margins). Both stay empty when the photograph could
// not be read or the margins do not fit it (then `photograph.whole` holds what
// was read), and when the requests named different photographs or margins and
// each call loaded its own.
struct PairTrace {
    CallTrace findcircles;
    CallTrace getscore;
    cv::Mat flippedColourFrame;
    KeptPhotograph photograph;

    // The images both calls wrote: findcircles' close-up and frame, getscore's square.
    WrittenImages written() const {
        return {findcircles.written.closeUp, findcircles.written.frame, getscore.written.scoredSquare};
    }
};

// One of the two inspection calls.
enum class InspectionCall { findcircles, getscore };

// The locator settings of `call`: findcircles' or getscore's.
const LocatorSettings& settingsOf(InspectionCall call);

// Both calls' disc searches on the photograph with one decode, as the calls run
// them, up to acceptance or the step that stops them, and nothing written: the
// traces say where each ended, and `photograph` keeps the whole photograph
// (mode whole), empty when it could not be read.
PairTrace locateBoth(const std::string& imagePath, int cropX, int cropY);

// The disc search of `call` alone on the photograph, the same way: where it ended.
CallTrace locateOne(InspectionCall call, const std::string& imagePath, int cropX, int cropY);

// Sets `found` and `scored`, every byte of them, and writes the files and
// failure-log lines that findcircles with `findcirclesRequest` followed by
// getscore with `getscoreRequest` give: the same records, the same bytes in
// every file, an unreadable photograph and every other error included.
// Requests that name different photographs or margins are run one after the
// other, each on its own. Nothing raised inside gets out. `trace`, when given,
// is the one observer of both calls: their searches, ends and written images,
// and the photograph.
void inspectBoth(const FindcirclesRequest& findcirclesRequest, const GetscoreRequest& getscoreRequest,
                 InspectionResult& found, InspectionResult& scored,
                 Continuations continuations = Continuations::oneAfterTheOther, PairTrace* trace = nullptr) noexcept;

}  // namespace quenlar
