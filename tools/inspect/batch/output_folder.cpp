/*
 * Joins output paths, makes the output folder and reads whole files. Making a folder first lists
 * the missing levels, then creates them from the outermost inwards, and on a failure takes back
 * what it made before throwing.
 */
#include "output_folder.h"

#include "usage_error.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace inspect {

namespace fs = std::filesystem;

std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
#ifdef _WIN32
    // After a drive such as "D:" a slash would change the meaning from the drive's current folder
    // to its root, so the name follows directly.
    if (last == '\\' || last == ':') return folder + name;
#endif
    return last == '/' ? folder + name : folder + "/" + name;
}

void makeOutputFolder(const std::string& folder) {
    if (folder.empty()) throw UsageError("--out: the folder's name is empty");
    std::error_code error;
    const fs::path path(folder);
    if (fs::is_directory(path, error)) return;
    // symlink_status does not follow a link, so a link that leads nowhere also counts as being in
    // the way.
    if (fs::exists(fs::symlink_status(path, error))) {
        throw UsageError("cannot make the folder " + folder + ": a file of that name is in the way");
    }
    // The missing levels, outermost first.
    std::vector<fs::path> missing;
    for (fs::path level = path; !level.empty(); level = level.parent_path()) {
        if (fs::exists(fs::symlink_status(level, error))) break;
        missing.insert(missing.begin(), level);
        // A root is its own parent, so a root that does not exist would keep this loop going for
        // ever.
        if (level == level.parent_path()) break;
    }
    std::vector<fs::path> made;
    for (const fs::path& level : missing) {
        std::error_code ignored;
        // create_directory also returns false when the folder is already there. "a/b/" lists both
        // "a/b" and "a/b/", and the second is accepted by the is_directory test.
        if (!fs::create_directory(level, error) && !fs::is_directory(level, ignored)) {
            // Innermost first, because remove takes a directory only when it is empty.
            for (auto it = made.rbegin(); it != made.rend(); ++it) {
                std::error_code ignored;
                fs::remove(*it, ignored);
            }
            const std::string reason = error ? error.message() : "a file of that name is in the way";
            throw UsageError("cannot make the folder " + folder + ": " + reason);
        }
        made.push_back(level);
    }
}

std::string readWholeFile(const std::string& path, bool* exists) {
    std::string bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (exists) *exists = in != nullptr;
    if (in == nullptr) return bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, got);
    std::fclose(in);
    return bytes;
}

}  // namespace inspect
