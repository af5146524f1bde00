/*
 * Process-wide helpers for the fuzzers: a temporary working folder, OpenCV's settings, entering
 * and leaving a folder, and reading back records and files. A broken expectation ends in fail,
 * which aborts the process.
 */
#include "fuzz_support.h"

#include <opencv2/core/utility.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {
namespace {

std::string workFolder;

// Runs at exit, so it takes the folder from workFolder and uses the overload that reports errors
// without throwing.
void removeWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);
}

bool zeroBytes(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace

// abort skips the atexit handlers, so the working folder is left behind after a failed check.
void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

std::string makeWorkFolder(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the working folder");
    workFolder = pattern;
    if (::mkdir((workFolder + "/D:").c_str(), 0777) != 0) fail("cannot make the log folder");
    std::atexit(removeWorkFolder);
    return workFolder;
}

// Call this before other work: without the variable the process starts again from the top, and the
// second pass finds it set. The limit of 4194304 pixels admits 1400 x 1400 (1960000) but not 70000
// x 70000.
void settleOpenCv(char** argv) {
    if (std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS") == nullptr) {
        ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4194304", 1);
        ::execv("/proc/self/exe", argv);
        fail("cannot restart with OPENCV_IO_MAX_IMAGE_PIXELS set");
    }
    cv::setNumThreads(0);
}

InFolder::InFolder(const std::string& folder) {
    char started[4096];
    if (::getcwd(started, sizeof started) == nullptr || ::chdir(folder.c_str()) != 0) {
        fail("cannot enter the working folder");
    }
    started_ = started;
}

InFolder::~InFolder() {
    if (::chdir(started_.c_str()) != 0) fail("cannot leave the working folder");
}

// Bytes 4 to 7, 16 to 23 and 28 to 31 must be zero; they are tested in the raw storage because
// copying a struct need not keep its padding.
InspectionResult checkedRecord(const RecordBytes& storage) {
    const unsigned char* bytes = storage.bytes;
    if (!zeroBytes(bytes + 4, 4) || !zeroBytes(bytes + 16, 8) || !zeroBytes(bytes + 28, 4)) {
        fail("padding or reserved bytes not zero");
    }
    InspectionResult record;
    std::memcpy(&record, bytes, sizeof record);
    if (record.status != 1 && record.status != -1) fail("status neither 1 nor -1");
    return record;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
