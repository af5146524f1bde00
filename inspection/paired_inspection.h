// Both inspection calls on one photograph with one decode: the locator's
// settings-free steps (load, margin view, flip, grey, smoothing, first circle
// search) run once, and findcircles and getscore each go on from them with their
// own settings.
#pragma once

#include "call_trace.h"
#include "findcircles_call.h"
#include "getscore_call.h"
#include "quenlar.h"
#include "shared_search.h"
#include "written_images.h"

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

// How both calls' searches went and where each ended, with what it takes to
// show the photograph as it was taken: the flipped colour frame (a handle on
// the shared one) and the margins cut off it (KeptPhotograph, mode margins).
// Both stay empty when the photograph could not be read or the margins do not
// fit it (then `photograph.whole` holds what was read), and when the requests
// named different photographs or margins and each call loaded its own.
struct PairTrace {
    CallTrace closeUp;
    CallTrace score;
    cv::Mat flippedColourFrame;
    KeptPhotograph photograph;
};

// One of the two inspection calls.
enum class InspectionCall { closeUp, score };

// The locator settings of `call`: findcircles' or getscore's.
const LocatorSettings& settingsOf(InspectionCall call);

// Both calls' disc searches on the photograph with one decode, as the calls run
// them, up to acceptance or the step that stops them, and nothing written: the
// traces say where each ended, and `photograph` keeps the whole photograph
// (mode whole), empty when it could not be read.
PairTrace searchBoth(const std::string& imagePath, int cropX, int cropY);

// The disc search of `call` alone on the photograph, the same way: where it ended.
CallTrace searchOne(InspectionCall call, const std::string& imagePath, int cropX, int cropY);

// Sets `found` and `scored`, every byte of them, and writes the files and
// failure-log lines that findcircles with `closeUp` followed by getscore with
// `score` give: the same records, the same bytes in every file, an unreadable
// photograph and every other error included. Requests that name different
// photographs or margins are run one after the other, each on its own. Nothing
// raised inside gets out. `written`, when given, receives the images whose files
// were written (not for requests run each on its own), so that a caller that
// wants them need not read the files back; `trace`, when given, both calls'
// traces and the photograph.
void inspectBoth(const CloseUpRequest& closeUp, const ScoreRequest& score,
                 InspectionResult& found, InspectionResult& scored,
                 Continuations continuations = Continuations::oneAfterTheOther,
                 WrittenImages* written = nullptr, PairTrace* trace = nullptr) noexcept;

}  // namespace quenlar
