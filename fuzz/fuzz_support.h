// What both fuzz targets share: the working folder the exports write into, the
// record exactly as an export wrote it, and small file helpers.
#pragma once

#include "quenlar.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace fuzz {

// The failure log, relative to the working folder as on Linux.
inline const char* const logPath = "D:/1.log";

// Stops the run with `what` on standard error; libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

// Makes a fresh folder under /tmp holding the "D:" folder of the failure log,
// removed when the process exits; returns its path.
std::string makeWorkFolder(const char* name);

// Restarts the fuzz target once with OPENCV_IO_MAX_IMAGE_PIXELS set when it is
// missing: OpenCV reads its image-size limit from the environment when it is
// loaded, and below its default limit a crafted header can make a decoder
// allocate gigabytes that libFuzzer would report as running out of memory.
// Also switches OpenCV's worker threads off: between the small parallel loops
// of one input they only spin, and the results are the same without them.
void settleOpenCv(char** argv);

// Runs the calls of one input in the working folder, the failure log being a
// relative path; libFuzzer's own files stay where it was started.
class InFolder {
public:
    explicit InFolder(const std::string& folder);
    ~InFolder();

private:
    std::string started_;
};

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

// Fails unless the padding and `reserved` are zero and `status` is 1 or -1;
// returns the fields.
InspectionResult checkedRecord(const RecordBytes& storage);

bool exists(const std::string& path);
std::string readAll(const std::string& path);  // empty when missing

}  // namespace fuzz
