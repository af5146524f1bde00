/*
 * Joins folder and name, adding '/' only when the folder does not already end in a separator.
 */
#include "output_folder.h"

namespace inspect {

std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
#ifdef _WIN32
    // After "C:" a slash would lead to the drive's root instead of its current folder.
    if (last == '\\' || last == ':') return folder + name;
#endif
    return last == '/' ? folder + name : folder + "/" + name;
}

}  // namespace inspect
