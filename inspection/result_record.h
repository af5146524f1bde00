// The InspectionResult every inspection call starts from.
#pragma once

#include "quenlar.h"

namespace quenlar {

// Sets all 32 bytes of `record`, padding included, then the initial values:
// status -1, score -1.0, reserved zero, radius -1.
void resetRecord(InspectionResult& record);

}  // namespace quenlar
