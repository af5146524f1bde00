/*
 * Turns a failed read or write into a short cause in words. The two read functions share
 * fileProblem, which tries cheap checks first, and only readProblem goes on to decode the image.
 * On the write side, writeProblem looks at the folder, name and permissions, and writeFailureCause
 * adds causes that show only after a failure. callFilesProblem picks at most one line out of a
 * whole call's files. All answers come from the file system as it is at that moment, so they can
 * differ from what the failed call met.
 */
#include "file_problem.h"

#include "platform.h"
#include "usage_error.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace inspect {

namespace fs = std::filesystem;

namespace {

// OpenCV raises on some names it cannot place (no extension at all); either way
// there is no codec.
bool haveReader(const std::string& path) {
    try {
        return cv::haveImageReader(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool haveWriter(const std::string& path) {
    try {
        return cv::haveImageWriter(path);
    } catch (const std::exception&) {
        return false;
    }
}

// The guard spans the whole attempt, so standard error comes back on either return. imread reports
// failure mostly by an empty image, and an exception counts as the same answer.
bool decodes(const std::string& path) {
    const QuietStderr quiet;
    try {
        return !cv::imread(path, cv::IMREAD_COLOR).empty();
    } catch (const std::exception&) {
        return false;
    }
}

// The cause that shows without decoding, or "".
std::string fileProblem(const std::string& path) {
    // The error_code form keeps a path that cannot be examined from throwing; exists() is then
    // false for it as well as for a missing file.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        // A folder on the way that may not be searched hides the file.
        return error && error != std::errc::no_such_file_or_directory ? "no permission to read it" : "no such file";
    }
    if (fs::is_directory(status)) return "it is a folder";
    // Cleared first so that the test below cannot read an errno left by an earlier call.
    errno = 0;
    std::FILE* file = platform::openFile(path, "rb");
    if (file == nullptr) return errno == EACCES || errno == EPERM ? "no permission to read it" : "it cannot be opened";
    // One byte is enough to tell. An empty file has to be caught before haveReader, which would
    // find no signature in it and blame the format.
    const bool empty = std::fgetc(file) == EOF;
    std::fclose(file);
    if (empty) return "the file is empty";
    if (!haveReader(path)) return "not in an image format the decoders know";
    return "";
}

std::string folderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    // A bare name such as "out.png" has an empty parent path, which means the current folder.
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

std::string readProblem(const std::string& path) {
    const std::string problem = fileProblem(path);
    if (!problem.empty()) return problem;
    return decodes(path) ? std::string() : "the image is damaged";
}

std::string unreadableCause(const std::string& path) {
    const std::string problem = fileProblem(path);
    return problem.empty() ? "the image is damaged" : problem;
}

std::string writeProblem(const std::string& path) {
    const std::string folder = folderOf(path);
    std::error_code error;
    // The folder comes first because the later checks on the path mean little without it.
    if (!fs::is_directory(folder, error)) return "no such folder " + folder;
    if (!haveWriter(path)) {
        // "scan.xyz" gives ".xyz" and "scan" gives an empty text, which needs wording of its own.
        const std::string extension = fs::path(path).extension().string();
        return (extension.empty() ? std::string("no image format for a name without an extension")
                                  : "no image format for the extension '" + extension + "'") +
               " (try .png or .jpg)";
    }
    if (fs::is_directory(path, error)) return "a folder is in its place";
    if (!platform::mayWriteIn(folder)) return "no permission to write in " + folder;
    return "";
}

std::string writeFailureCause(const std::string& path) {
    // The checks run again after the failure, since the folder may have changed since the call
    // began.
    const std::string problem = writeProblem(path);
    if (!problem.empty()) return problem;
    std::error_code error;
    // The threshold is 1,048,576 bytes: one byte less counts as full. If the space cannot be asked
    // for, the general wording below is used.
    const fs::space_info space = fs::space(folderOf(path), error);
    // The failed write gave its room back; what is left is too little for an image.
    if (!error && space.available < (std::uintmax_t{1} << 20)) return "the disk is full";
    return "the image could not be written";
}

namespace {

// An operator who sets OPENCV_LOG_LEVEL asks to see what OpenCV and its
// decoders say.
bool logAskedFor() {
    const char* chosen = std::getenv("OPENCV_LOG_LEVEL");
    // A variable set to an empty text counts as not set.
    return chosen != nullptr && *chosen != '\0';
}

}  // namespace

// A saved_ of -1 stands both for "left alone" and for "could not be moved"; restoreStderr ignores
// it in either case. The redirection holds for the whole process, so lines other threads print
// meanwhile, and the report functions' own, are lost too. Nested guards must end in reverse order,
// as scopes do.
QuietStderr::QuietStderr() : saved_(logAskedFor() ? -1 : platform::silenceStderr()) {}
QuietStderr::~QuietStderr() { platform::restoreStderr(saved_); }

std::string cannotReadLine(const std::string& path, const std::string& cause) {
    return "cannot read '" + path + "': " + cause;
}

std::string cannotWriteLine(const std::string& path, const std::string& cause) {
    return "cannot write '" + path + "': " + cause;
}

void reportUnreadable(const char* subcommand, const std::string& path, const std::string& cause) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, subcommand, cannotReadLine(path, cause).c_str());
}

void reportUnwritable(const char* subcommand, const std::string& path, const std::string& cause) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, subcommand, cannotWriteLine(path, cause).c_str());
}

}  // namespace inspect

namespace inspect {

std::string callFilesProblem(const std::string& photo, bool unreadable, bool writeFailed,
                             const std::vector<std::string>& outputs, const std::vector<std::string>& written) {
    if (unreadable) return cannotReadLine(photo, unreadableCause(photo));
    // One line: the first output that cannot be written (several given into one
    // missing folder share its cause).
    std::string firstMissing;
    for (const std::string& path : outputs) {
        // Paths are compared as text, so `written` must spell them as `outputs` does. With outputs
        // "a.png", "" and "b.png" and "a.png" written, only "b.png" is examined.
        if (path.empty() || std::find(written.begin(), written.end(), path) != written.end()) continue;
        if (firstMissing.empty()) firstMissing = path;
        const std::string problem = writeProblem(path);
        if (!problem.empty()) return cannotWriteLine(path, problem);
    }
    // Reached when each unwritten output looks writable. Without writeFailed such an output is no
    // problem and the answer stays empty.
    if (writeFailed && !firstMissing.empty()) return cannotWriteLine(firstMissing, writeFailureCause(firstMissing));
    return std::string();
}

void reportCallFiles(const char* subcommand, const std::string& photo, bool unreadable, bool writeFailed,
                     const std::vector<std::string>& outputs, const std::vector<std::string>& written) {
    const std::string problem = callFilesProblem(photo, unreadable, writeFailed, outputs, written);
    if (!problem.empty()) std::fprintf(stderr, "%s: %s: %s\n", programName, subcommand, problem.c_str());
}

}  // namespace inspect
