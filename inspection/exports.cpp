// The C boundary of Quenlar: null texts become empty ones, the record is set up
// in full, and no error or exception of any kind gets past an export.
#include "quenlar.h"

#include "calls.h"
#include "disc_locator.h"
#include "number_text.h"

#include <opencv2/core.hpp>

#include <limits>

namespace {

std::string textOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

extern "C" {

QUENLAR_API InspectionResult findcircles(const char* imagePath, const void* /*spare1*/, const void* /*spare2*/,
                                         const char* outputPath, const char* framePath, int32_t saveFrame,
                                         const char* caption1, const char* caption2, int32_t cropX, int32_t cropY,
                                         int32_t halfSize) {
    InspectionResult record;
    quenlar::resetRecord(record);
    try {
        const quenlar::FindcirclesRequest request{textOrEmpty(imagePath),
                                                  textOrEmpty(outputPath),
                                                  textOrEmpty(framePath),
                                                  saveFrame,
                                                  textOrEmpty(caption1),
                                                  textOrEmpty(caption2),
                                                  cropX,
                                                  cropY,
                                                  halfSize};
        quenlar::findcircles(request, record);
    } catch (...) {
        // Errors before the grey conversion: the record stays as initialised.
    }
    return record;
}

QUENLAR_API InspectionResult getscore(const char* imagePath, const void* /*spare1*/, const void* /*spare2*/,
                                      const char* outputPath, int32_t captionNumber, int32_t cropX, int32_t cropY) {
    InspectionResult record;
    quenlar::resetRecord(record);
    try {
        const quenlar::GetscoreRequest request{textOrEmpty(imagePath), textOrEmpty(outputPath), captionNumber, cropX,
                                               cropY};
        quenlar::getscore(request, record);
    } catch (...) {
        // Dropped without a trace; status and score are set only after the write.
    }
    return record;
}

QUENLAR_API void getStruct1(const char* imagePath, const char* outputPath) {
    try {
        quenlar::getStruct1(textOrEmpty(imagePath), textOrEmpty(outputPath));
    } catch (...) {
        // No way to report it; nothing more is written.
    }
}

QUENLAR_API double calcRatio(cv::Mat image) {
    try {
        return quenlar::whitePixelRatio(image);
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

QUENLAR_API std::string convertString(double value) {
    try {
        return quenlar::numberText(value);
    } catch (...) {
        return std::string();
    }
}

}  // extern "C"
