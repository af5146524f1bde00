// libFuzzer target: every input is written as a photograph file and handed to
// findcircles, getscore and getStruct1, as a host would hand over a file it did
// not check. Besides the sanitizers' own reports, a returned record that no
// behaviour of the exports allows, or a failure-log entry that is not one whole
// line holding the frame path, stops the run.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using fuzz::exists;
using fuzz::fail;

const char* const photographPath = "photograph";
const char* const closeUpPath = "closeup.bmp";
const char* const framePath = "frame.bmp";
const char* const scorePath = "score.bmp";
const char* const overlayPath = "overlay.bmp";

std::string workFolder;

void removeOutputs() {
    for (const char* path : {closeUpPath, framePath, scorePath, overlayPath, fuzz::logPath}) {
        ::unlink(path);
    }
}

void checkFindcircles() {
    const InspectionResult record = fuzz::checkedRecord(fuzz::recordBytesOf([] {
        return findcircles(photographPath, nullptr, nullptr, closeUpPath, framePath, 1, "first", "second", 0, 0, 500);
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
    const std::string log = fuzz::readAll(fuzz::logPath);
    if (!log.empty() && log != std::string(framePath) + "\n") fail("failure log is not one frame-path line");
    if (!log.empty() && record.status == 1) fail("failure logged on success");
    // An accepted disc that ends in failure took the failure-log path.
    if (record.status == -1 && record.radius != -1 && log.empty()) {
        fail("failure after acceptance without a log line");
    }
}

void checkGetscore() {
    const InspectionResult record = fuzz::checkedRecord(
        fuzz::recordBytesOf([] { return getscore(photographPath, nullptr, nullptr, scorePath, 7, 0, 0); }));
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
    fuzz::settleOpenCv(*argv);
    workFolder = fuzz::makeWorkFolder("quenlar-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InFolder inFolder(workFolder);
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
    return 0;
}
