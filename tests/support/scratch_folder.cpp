/*
 * Gives a test a directory of its own and the helpers that look into it. A ScratchFolder makes the
 * directory, notes the old working directory and moves the whole process into the new one, so
 * relative paths land there until the destructor moves back and deletes the tree. Because the
 * working directory is shared by the process, two of these must be nested, not interleaved.
 * filesBelow and logLines read through readFile in binary, so what they give can be compared byte
 * for byte.
 */
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

ScratchFolder::ScratchFolder(bool withLogDrive) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenlar-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
    if (withLogDrive) {
        std::filesystem::create_directory(path_ + "/D:");
    }
    previousDirectory_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Step out before deleting, and use the error_code overloads: a throw from a destructor would
    // end the test program.
    std::filesystem::current_path(previousDirectory_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::set<std::string> treeOf(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        entries.insert(entry.path().lexically_relative(root).string());  // links as themselves
    }
    return entries;
}

std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(root).string()] = readFile(entry.path().string());
        }
    }
    return files;
}

FileStamp fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return FileStamp{};
    // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005.
    return {static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, info.st_ino};
}

mode_t modeOf(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Splits at "\n" alone, so "a\r\nb\r\n" gives "a\r" and "b\r"; an empty or missing log gives no
// lines.
std::vector<std::string> logLines(const std::string& logPath) {
    const std::string bytes = readFile(logPath);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log ends inside a line: " << bytes.substr(start);
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace testing_support
