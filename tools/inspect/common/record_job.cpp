#include "record_job.h"

#include "platform.h"

#include <string>

namespace inspect {

const char* recordJobResult() {
    static const std::string text =
        "Prints {\"status\": S, \"score\": X, \"radius\": R, \"written\": [FILE...]}: the record\n"
        "the library returns and the files the call wrote. Exits 0 when status is 1, 1 when\n"
        "it is -1, 2 on a usage error. Loads " +
        std::string(platform::libraryFileName) +
        " by name (QUENLAR_LIBRARY overrides);\n"
        "findcircles appends errors to \"D:/1.log\" when a folder \"D:\" exists in the working\n"
        "directory.";
    return text.c_str();
}

int exitFor(const InspectionResult& record) { return record.status == 1 ? 0 : 1; }

}  // namespace inspect
