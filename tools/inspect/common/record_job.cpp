/*
 * Supplies the help text and the exit status for the commands that print a library record.
 */
#include "record_job.h"

#include "platform.h"

#include <string>

namespace inspect {

const char* recordJobResult() {
    // Static because the caller gets a bare pointer into it: the string is built at the first
    // call, with the platform's library name put in, and lives until the program ends.
    static const std::string text =
        "Prints {\"status\": S, \"score\": X, \"radius\": R, \"written\": [FILE...], REASON: CODE}:\n"
        "the record the library returns, the files the call wrote and why it stopped\n"
        "(findcircles_reason or score_reason: ok, unreadable, margins-outside, no-circle,\n"
        "retry-no-circle, retry-rejected, square-outside, size-invalid, write-failed; after a\n"
        "failed call the program searches the photograph again to tell). Exits 0 when status\n"
        "is 1, 1 when it is -1, 2 on a usage error. Loads " +
        std::string(platform::libraryFileName) +
        " by name (QUENLAR_LIBRARY overrides);\n"
        "findcircles appends errors to \"D:/1.log\" when a folder \"D:\" exists in the working\n"
        "directory.";
    return text.c_str();
}

int exitFor(const InspectionResult& record) { return record.status == 1 ? 0 : 1; }

}  // namespace inspect
