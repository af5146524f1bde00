// The steps of one findcircles call: locate the disc, make and write the
// close-up, save the frame where asked, and answer errors through the failure
// log.
#pragma once

#include "call_trace.h"
#include "quenlar.h"
#include "written_images.h"

#include <cstdint>
#include <string>

namespace quenlar {

struct SharedSearch;  // shared_search.h

// The arguments of one findcircles call, null paths and captions already empty.
struct CloseUpRequest {
    std::string imagePath;
    std::string outputPath;
    std::string framePath;
    std::int32_t saveFrame;
    std::string caption1;
    std::string caption2;
    std::int32_t cropX;
    std::int32_t cropY;
    std::int32_t halfSize;
};

// Runs findcircles on `record`, which holds the initial values: locates the disc,
// makes and writes the close-up, saves the frame where asked, and sets `radius`
// on acceptance and `status` 1 last. Errors from the grey conversion on are
// answered through the failure log and leave the record as it then stands;
// errors before it (loading, margins, flip) pass out to the caller.
// With `shared`, the call goes on from the settings-free locator steps that
// `shared` ran on request.imagePath with request's margins: every file, log line
// and record value is the one the call gives alone, an error of the shared steps
// included. `written`, when given, receives the close-up and the frame whose
// files it wrote; `trace` the searches and where the call ended.
void findDiscCloseUp(const CloseUpRequest& request, InspectionResult& record,
                     const SharedSearch* shared = nullptr, WrittenImages* written = nullptr,
                     CallTrace* trace = nullptr);

}  // namespace quenlar
