// What findcircles and score have in common: they print the record the library
// returns and exit by its status.
#pragma once

#include "quenlar.h"

namespace inspect {

// The help's description of the printed record and the exit status.
const char* recordJobResult();

// 0 for status 1, 1 otherwise.
int exitFor(const InspectionResult& record);

}  // namespace inspect
