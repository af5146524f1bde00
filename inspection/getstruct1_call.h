// The steps of one getStruct1 call: load the photograph, search the circles of
// the smaller disc in its smoothed grey, draw them on it and write it.
#pragma once

#include <string>

namespace quenlar {

// Loads the photograph at `imagePath`, searches circles of radius 390 to 460 in
// its smoothed grey, draws each (circle_overlay.h) and writes it to
// `outputPath`. Errors pass out; a photograph that cannot be read raises before
// anything is written.
void writeCircleOverlay(const std::string& imagePath, const std::string& outputPath);

}  // namespace quenlar
