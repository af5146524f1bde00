/*
 * Finds where an export call stopped by ruling out causes in the order of the call: the returned
 * status, the end of a repeated disc search, then the close-up's side, which leaves the writing of
 * outputs.
 */
#include "export_reason.h"

#include <exception>

namespace inspect {

Reason reasonAfterExport(const InspectionResult& record, const quenlar::CallTrace& searched, InspectionCall call,
                         std::int32_t halfSize) {
    if (record.status == 1) return Reason::completed;
    if (searched.end != Reason::completed) return searched.end;
    if (call == InspectionCall::findcircles) {
        try {
            // Called only for its exception; the side it returns is dropped.
            quenlar::closeUpSide(halfSize);
        } catch (const std::exception&) {
            return Reason::sizeInvalid;
        }
    }
    return Reason::writeFailed;
}

Reason exportCallReason(const InspectionResult& record, const std::string& photo, std::int32_t cropX,
                        std::int32_t cropY, InspectionCall call, std::int32_t halfSize) {
    // A successful call returns here, before any search is repeated.
    if (record.status == 1) return Reason::completed;
    return reasonAfterExport(record, quenlar::locateOne(call, photo, cropX, cropY), call, halfSize);
}

}  // namespace inspect
