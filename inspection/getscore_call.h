// The steps of one getscore call: locate the disc in the flipped colour frame,
// score it, caption the square and write it.
#pragma once

#include "call_trace.h"
#include "quenlar.h"
#include "written_images.h"

#include <cstdint>
#include <string>

namespace quenlar {

struct SharedSearch;  // shared_search.h

// The arguments of one getscore call, a null path already empty.
struct ScoreRequest {
    std::string imagePath;
    std::string outputPath;
    std::int32_t captionNumber;
    std::int32_t cropX;
    std::int32_t cropY;
};

// Runs getscore on `record`, which holds the initial values: locates the disc in
// the flipped colour frame, scores it, writes the captioned square, and only then
// sets `status` 1 and `score`. Errors pass out to the caller, which drops them.
// With `shared`, the call goes on from the settings-free locator steps that
// `shared` ran on request.imagePath with request's margins: the same file and
// record as alone, an error of the shared steps included (it passes out).
// `written`, when given, receives the captioned square once its file is written;
// `trace` the searches and where the call ended.
void scoreDiscSharpness(const ScoreRequest& request, InspectionResult& record,
                        const SharedSearch* shared = nullptr, WrittenImages* written = nullptr,
                        CallTrace* trace = nullptr);

}  // namespace quenlar
