/*
 * Gives a record its starting values.
 */
#include "result_record.h"

#include <cstring>

namespace quenlar {

void resetRecord(InspectionResult& record) {
    // Goes first, since it would wipe the values set below.
    std::memset(&record, 0, sizeof record);
    record.status = -1;
    record.score = -1.0;
    record.radius = -1;
}

}  // namespace quenlar
