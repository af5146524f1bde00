/*
 * Small yes-or-no checks on paths, the failure log and the result record, and the call that stops
 * a run.
 */
#include "resolved_call.h"

#include <sys/stat.h>

#include <filesystem>

namespace fuzz {

void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

bool named(const char* path) { return path != nullptr && *path != '\0'; }
bool fileAt(const char* path) {
    struct stat info;
    // lstat examines a link itself, so a link to a plain file does not count.
    return named(path) && ::lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool logUntouched(const Call& call) {
    return call.logReadable ? !call.logChanged() : std::filesystem::is_symlink(logPath);
}

bool initialRecord(const InspectionResult& r) { return r.status == -1 && r.score == -1.0 && r.radius == -1; }

}  // namespace fuzz
