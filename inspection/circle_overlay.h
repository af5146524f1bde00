// The circle overlay: every circle of the smaller disc drawn on the photograph.
#pragma once

#include <string>

namespace quenlar {

// Loads the photograph at `imagePath`, searches circles of radius 390 to 460 in
// its smoothed grey, draws each (outline red, centre ring of radius 2) with
// centre and radius truncated toward zero, and writes it to `outputPath`.
// Errors pass out; a photograph that cannot be read raises before anything is
// written.
void drawCircleOverlay(const std::string& imagePath, const std::string& outputPath);

}  // namespace quenlar
