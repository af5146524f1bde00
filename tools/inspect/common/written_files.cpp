/*
 * Compares file stamps taken before and after a call to tell what it wrote.
 */
#include "written_files.h"

#include <algorithm>

namespace inspect {

WrittenFiles::WrittenFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        if (std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; }) !=
            entries_.end())
            continue;
        entries_.push_back({path, platform::fileStamp(path)});
    }
}

std::vector<std::string> WrittenFiles::written() const {
    std::vector<std::string> paths;
    for (const Entry& entry : entries_) {
        const platform::FileStamp now = platform::fileStamp(entry.path);
        // A file that was deleted is not reported. Neither is one rewritten with an equal stamp.
        if (now.exists && !(entry.before == now)) paths.push_back(entry.path);
    }
    return paths;
}

// Takes every stamp afresh, and finds a path only as it was spelled at construction.
bool WrittenFiles::wrote(const std::string& path) const {
    const std::vector<std::string> paths = written();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace inspect
