/* SPDX-License-Identifier: Apache-2.0 */
/* Quenlar: disc inspection of photographs, called through plain C entry points.
 *
 * Every export runs synchronously on the calling thread, keeps nothing between
 * calls and never lets an error or exception reach the caller: the inspection
 * calls report failure through `status` -1 in the returned record.
 *
 * Text arguments are NUL-terminated 8-bit strings, read during the call only and
 * handed to the image codecs byte for byte. A null path is the empty path.
 */
#ifndef QUENLAR_H
#define QUENLAR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QUENLAR_API
#else
#define QUENLAR_API __attribute__((visibility("default")))
#endif

/* The record below laid out as its offsets read, whatever the formatter says. */
/* clang-format off */
#ifdef __cplusplus
#include <string>
namespace cv { class Mat; }
extern "C" {
#endif

/* The record returned by value by findcircles and getscore: 32 bytes, 8-byte
 * aligned. Every call sets all 32 bytes, the two padding gaps as zero. */
typedef struct InspectionResult {
    int32_t status;            /* offset 0: 1 after the whole success path, -1 otherwise */
    /* offset 4: four zero bytes */
    double score;              /* offset 8: sharpness score of a successful getscore, else -1.0 */
    unsigned char reserved[8]; /* offset 16: always zero */
    int32_t radius;            /* offset 24: rounded radius of the disc findcircles accepted, else -1 */
    /* offset 28: four zero bytes */
} InspectionResult;
/* clang-format on */

/* Finds the disc and writes its captioned close-up (side 2 * halfSize) to outputPath.
 * framePath receives the smoothed grey frame when no disc is found, on request
 * (saveFrame == 1) after a failed retry and on success, and after any error of the
 * inspection; such an error also appends framePath as one line to "D:/1.log". */
QUENLAR_API InspectionResult findcircles(const char* imagePath, const void* spare1, const void* spare2,
                                         const char* outputPath, const char* framePath, int32_t saveFrame,
                                         const char* caption1, const char* caption2, int32_t cropX, int32_t cropY,
                                         int32_t halfSize);

/* Finds the disc, scores its sharpness (mean Sobel edge strength of the blue
 * channel) and writes the disc square captioned with the score and captionNumber. */
QUENLAR_API InspectionResult getscore(const char* imagePath, const void* spare1, const void* spare2,
                                      const char* outputPath, int32_t captionNumber, int32_t cropX, int32_t cropY);

/* Writes the photograph at imagePath to outputPath with every circle of radius
 * 390 to 460 that the circle transform finds drawn on it. */
QUENLAR_API void getStruct1(const char* imagePath, const char* outputPath);

#ifdef __cplusplus
/* Building blocks that take or return library objects, so only code built
 * against the same OpenCV and C++ standard library can call them. Called
 * directly, they never throw: on error calcRatio gives NaN and convertString an
 * empty string. */
QUENLAR_API double calcRatio(cv::Mat image);
QUENLAR_API std::string convertString(double value);
#endif

#ifdef __cplusplus
} /* extern "C" */
#define QUENLAR_STATIC_ASSERT static_assert
#define QUENLAR_ALIGNOF alignof
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QUENLAR_STATIC_ASSERT _Static_assert
#define QUENLAR_ALIGNOF _Alignof
#endif

#ifdef QUENLAR_STATIC_ASSERT
QUENLAR_STATIC_ASSERT(sizeof(InspectionResult) == 32, "InspectionResult is 32 bytes");
QUENLAR_STATIC_ASSERT(QUENLAR_ALIGNOF(InspectionResult) == 8, "InspectionResult is 8-byte aligned");
QUENLAR_STATIC_ASSERT(offsetof(InspectionResult, status) == 0, "status at offset 0");
QUENLAR_STATIC_ASSERT(offsetof(InspectionResult, score) == 8, "score at offset 8");
QUENLAR_STATIC_ASSERT(offsetof(InspectionResult, reserved) == 16, "reserved at offset 16");
QUENLAR_STATIC_ASSERT(offsetof(InspectionResult, radius) == 24, "radius at offset 24");
#undef QUENLAR_STATIC_ASSERT
#undef QUENLAR_ALIGNOF
#endif

#endif /* QUENLAR_H */
