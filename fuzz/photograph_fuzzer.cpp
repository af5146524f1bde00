// libFuzzer target: every input is written as a photograph file and handed to
// findcircles, getscore and getStruct1, as a host would hand over a file it did
// not check. Besides the sanitizers' own reports, a returned record that no
// behaviour of the exports allows, or a failure-log entry that is not one whole
// line holding the frame path, stops the run.
#include "quenlar.h"

#include <opencv2/core/utility.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include <unistd.h>
#include <sys/stat.h>

namespace {

const char* const photographPath = "photograph";
const char* const closeUpPath = "closeup.bmp";
const char* const framePath = "frame.bmp";
const char* const scorePath = "score.bmp";
const char* const overlayPath = "overlay.bmp";
const char* const logPath = "D:/1.log";

std::string workFolder;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "photograph_fuzzer: %s\n", what);
    std::abort();
}

// The record exactly as the export wrote it into the caller's storage: the
// storage is filled with 0xA5 first and, the copy being elided, the callee
// builds the record in it, so padding it left unset shows.
struct alignas(InspectionResult) RecordBytes {
    unsigned char bytes[sizeof(InspectionResult)];
};

template <typename Call>
RecordBytes recordBytesOf(Call call) {
    RecordBytes storage;
    std::memset(storage.bytes, 0xA5, sizeof storage.bytes);
    new (storage.bytes) InspectionResult(call());
    return storage;
}

bool zeroBytes(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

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

bool exists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);
}

void removeOutputs() {
    for (const char* path : {closeUpPath, framePath, scorePath, overlayPath, logPath}) {
        ::unlink(path);
    }
}

void checkFindcircles() {
    const InspectionResult record = checkedRecord(recordBytesOf([] {
        return findcircles(photographPath, nullptr, nullptr, closeUpPath, framePath, 1, "first",
                           "second", 0, 0, 500);
    }));
    if (record.score != -1.0) fail("findcircles wrote a score");
    // A radius is only ever the rounded radius of an accepted disc, and the
    // search looks for radii 530 to 670.
    if (record.radius != -1 && (record.radius < 530 || record.radius > 670)) {
        fail("findcircles radius outside the searched range");
    }
    if (record.status == 1 && record.radius == -1) fail("findcircles success without a radius");
    if (record.status == 1 && (!exists(closeUpPath) || !exists(framePath))) {
        fail("findcircles success without its close-up and frame");
    }
    // With both margins 0 every error is caught after the grey conversion began
    // (or, for a header OpenCV refuses, before loading ends, with no line): at
    // most one line, holding the frame path.
    const std::string log = readAll(logPath);
    if (!log.empty() && log != std::string(framePath) + "\n") fail("failure log is not one frame-path line");
    if (!log.empty() && record.status == 1) fail("failure logged on success");
    // An accepted disc that ends in failure took the failure-log path.
    if (record.status == -1 && record.radius != -1 && log.empty()) {
        fail("failure after acceptance without a log line");
    }
}

void checkGetscore() {
    const InspectionResult record = checkedRecord(recordBytesOf(
        [] { return getscore(photographPath, nullptr, nullptr, scorePath, 7, 0, 0); }));
    if (record.radius != -1) fail("getscore wrote a radius");
    if (record.status == -1 && record.score != -1.0) fail("getscore failure with a score");
    if (record.status == 1 && !(record.score >= 0.0 && record.score <= 255.0)) {
        fail("getscore score outside 0 to 255");
    }
    if (record.status == 1 && !exists(scorePath)) fail("getscore success without its file");
    if (record.status == -1 && exists(scorePath)) fail("getscore failure wrote its file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
    // OpenCV reads its image-size limit from the environment when it is loaded.
    // Below the default limit a crafted header can make the decoder allocate
    // gigabytes that libFuzzer would report as running out of memory; a smaller
    // limit turns such headers into the same OpenCV error the default limit
    // gives for larger ones. Start again with the limit set if it is missing.
    if (std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS") == nullptr) {
        ::setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4194304", 1);
        ::execv("/proc/self/exe", *argv);
        fail("cannot restart with OPENCV_IO_MAX_IMAGE_PIXELS set");
    }
    // OpenCV's worker threads only spin between the small parallel loops of one
    // input, which costs more than they save here; the results are the same
    // without them (the threaded host is the concurrency test's subject).
    cv::setNumThreads(0);
    // Every file the exports write, the failure log included, lands in a fresh
    // working folder holding the "D:" folder of the log.
    char folder[] = "/tmp/quenlar-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) fail("cannot make the working folder");
    workFolder = folder;
    if (::mkdir((workFolder + "/D:").c_str(), 0777) != 0) fail("cannot make the log folder");
    std::atexit(removeWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The log path is relative to the working directory, so the calls run in
    // the working folder; libFuzzer's own files stay where it was started.
    char started[4096];
    if (::getcwd(started, sizeof started) == nullptr || ::chdir(workFolder.c_str()) != 0) {
        fail("cannot enter the working folder");
    }
    {
        std::ofstream photograph(photographPath, std::ios::binary | std::ios::trunc);
        photograph.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!photograph) fail("cannot write the photograph");
    }
    removeOutputs();
    checkFindcircles();
    checkGetscore();
    getStruct1(photographPath, overlayPath);
    removeOutputs();
    if (::chdir(started) != 0) fail("cannot leave the working folder");
    return 0;
}
