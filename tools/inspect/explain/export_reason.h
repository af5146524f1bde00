// Why a call made through an export failed: the record it returned read
// beside that call's own disc search of the photograph, run again with the
// library's stages and nothing written.
#pragma once

#include "quenlar.h"
#include "quenlar_stages.h"
#include "reason_code.h"

#include <cstdint>
#include <string>

namespace inspect {

using quenlar::InspectionCall;

// The reason of a call made through an export that returned `record`, after its
// search ended as `searched` says: ok for status 1; the search's end when the
// search stopped the call; else a step after acceptance, the close-up's side
// for findcircles with a `halfSize` that gives none, the writing of the outputs
// otherwise.
Reason reasonAfterExport(const InspectionResult& record, const quenlar::CallTrace& searched, InspectionCall call,
                         std::int32_t halfSize);

// The reason of one call made through its export, which returned `record` on
// the photograph with these margins: ok for status 1, else reasonAfterExport
// after that call's own search of the photograph.
Reason exportCallReason(const InspectionResult& record, const std::string& photo, std::int32_t cropX,
                        std::int32_t cropY, InspectionCall call, std::int32_t halfSize);

}  // namespace inspect
