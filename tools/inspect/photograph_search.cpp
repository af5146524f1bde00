/*
 * Decodes a photograph once and continues one or both locators from that shared search, each
 * filling its own CallTrace. An exception from a locator ends only that search. For a failed
 * export call, the trace and the record together give the reason.
 */
#include "photograph_search.h"

#include "close_up.h"
#include "disc_locator.h"

#include <exception>

namespace inspect {

namespace {

void continueSearch(const quenlar::SharedSearch& shared, const quenlar::LocatorSettings& settings,
                    quenlar::CallTrace& trace) {
    quenlar::DiscFrames frames;
    try {
        quenlar::continueLocate(shared, settings, frames, &trace);
    } catch (const std::exception&) {
        // The trace holds the step that raised.
    }
}

}  // namespace

quenlar::PairTrace searchPhotograph(const std::string& photo, std::int32_t cropX, std::int32_t cropY) {
    quenlar::SharedSearch shared = quenlar::searchFrameOnce(photo, cropX, cropY, true);
    quenlar::PairTrace traces;
    continueSearch(shared, quenlar::findcirclesSettings, traces.closeUp);
    continueSearch(shared, quenlar::getscoreSettings, traces.score);
    // Moved only after both searches have used `shared`, which is not const for this reason.
    traces.photograph = std::move(shared.photograph);
    return traces;
}

Reason reasonAfterExport(const InspectionResult& record, const quenlar::CallTrace& searched,
                         bool findcircles, std::int32_t halfSize) {
    if (record.status == 1) return Reason::completed;
    if (searched.end != Reason::completed) return searched.end;
    if (findcircles) {
        try {
            // Called only to see whether it throws for this halfSize; the side is discarded.
            quenlar::closeUpSide(halfSize);
        } catch (const std::exception&) {
            return Reason::sizeInvalid;
        }
    }
    return Reason::writeFailed;
}

Reason exportCallReason(const InspectionResult& record, const std::string& photo, std::int32_t cropX,
                        std::int32_t cropY, bool findcircles, std::int32_t halfSize) {
    // A successful call returns here, before the photograph is decoded again.
    if (record.status == 1) return Reason::completed;
    const quenlar::SharedSearch shared = quenlar::searchFrameOnce(photo, cropX, cropY);
    quenlar::CallTrace trace;
    continueSearch(shared, findcircles ? quenlar::findcirclesSettings : quenlar::getscoreSettings, trace);
    return reasonAfterExport(record, trace, findcircles, halfSize);
}

}  // namespace inspect
