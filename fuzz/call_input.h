// The input of the call fuzzer, read as the parameters of one call: what the
// photograph shows and how it is stored, which export is called and with which
// arguments. Every byte string is a valid input: fields are read one after the
// other from the front, bytes past the end read as zero, and each field is
// brought into its range. Writing a CallInput gives bytes that read back as it,
// which is how the seeds are made.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The three exports a host calls, and the two building blocks that take or
// return library objects (called here as the library's own code calls them).
enum class Target : std::uint8_t { findcircles, getscore, getStruct1, calcRatio, convertString };

// How the photograph reaches the export.
enum class PhotographFile : std::uint8_t {
    png,
    jpeg,
    bmp,
    tiff,
    webp,
    ppm,  // the drawn photograph in colour
    greyPng,
    deepGreyPng,
    alphaPng,      // grey, 16-bit grey, with an alpha channel
    truncatedPng,  // the first half of the PNG file
    oversizedPng,  // a PNG header claiming 70000 x 70000 pixels
    emptyFile,
    textFile,  // a file of no bytes; text named .jpg
    missingFile,
    folder,  // no file at the path; a folder at it
    emptyPath,
    nullPath,
};

// A bright (or dark) filled disc drawn on the frame.
struct Disc {
    std::int16_t dx = 0;  // centre relative to the frame's middle
    std::int16_t dy = 0;
    std::uint16_t radius = 0;
    std::uint8_t level = 0;  // grey level, the same in the three channels
};

// An integer argument: one of a few kinds of value, some taking `value`.
struct Choice {
    std::uint8_t kind = 0;
    std::uint16_t value = 0;
};

struct CallInput {
    Target target = Target::findcircles;
    PhotographFile file = PhotographFile::png;
    std::uint8_t quality = 90;  // JPEG and WebP quality, 1 to 100
    std::uint16_t width = 1;    // 1 to maxSide
    std::uint16_t height = 1;
    std::uint8_t background = 20;
    std::uint8_t noise = 30;  // deviation of the Gaussian grain in tenths of a level, 0 to 40
    std::uint16_t noiseSeed = 1;
    std::uint8_t blur = 0;    // Gaussian blur, sigma in eighths of a pixel (0 to 63)
    std::vector<Disc> discs;  // at most maxDiscs, drawn in order
    Choice cropX;             // see marginValue
    Choice cropY;
    Choice halfSize;             // see halfSizeValue
    std::uint8_t saveFrame = 0;  // see saveFrameValue
    std::uint8_t caption1 = 0;   // see captionText
    std::uint8_t caption2 = 0;
    std::int32_t captionNumber = 0;
    std::uint8_t outputPath = 0;  // see outputPathOf
    std::uint8_t framePath = 0;   // see framePathOf
    std::uint8_t ratioImage = 0;  // calcRatio's argument, see RatioImage
    std::uint8_t logFolder = 0;   // the failure log's folder, see LogFolder
    std::uint64_t number = 0;     // convertString's argument, as the bits of a double
};

// What calcRatio is given: the photograph as loaded (three channels, or empty
// when it does not load), its grey, a window of the grey, or the photograph as
// 32-bit integers (no binarisation exists for them).
enum class RatioImage : std::uint8_t { asLoaded, grey, greyWindow, wideIntegers };

// The "D:" folder of the failure log: there (without a log), missing, a file in
// its place, there with the log a link to /dev/full (every append fails for want
// of space), there with a log of one whole line, or with a log that ends in a
// fragment (a line without its line end).
enum class LogFolder : std::uint8_t { present, missing, aFile, full, earlierLine, fragment };
inline const char* const earlierLogLine = "earlier/frame.png\n";
inline const char* const logFragment = "earlier/fra";

// The names of the links to /dev/full that the working folder holds.
inline const char* const fullOutputLink = "full.png";
inline const char* const fullFrameLink = "full-frame.png";

// Frames just larger than the largest disc square the band accepts (2 x 670):
// the circle search over them is what an execution costs.
inline constexpr int maxSide = 1400;
// The circle search's time grows steeply with grain that the locator's blurs
// leave: over a 1140 x 1140 frame about 20 ms at a deviation of 3 levels, 0.1 s
// at 6, 9 s at 9 and 48 s at 25 (one core). Inputs keep to 4.
inline constexpr int maxNoiseTenths = 40;
inline constexpr std::size_t maxDiscs = 4;

CallInput readCallInput(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> writeCallInput(const CallInput& input);

// Kinds of margin: 0; a small one (value % 64); any of 0 to 65535; a negative
// one; the photograph's side exactly (an empty view); one past it; INT_MIN;
// INT_MAX.
enum class MarginKind : std::uint8_t { zero, small, any, negative, side, pastSide, lowest, highest };
std::int32_t marginValue(const Choice& choice, int side);

// Kinds of halfSize: 1 + value % 600; 0; a negative one; 453 (both caption boxes
// inside); 415 (both outside); 2^30 (too large to double); INT_MAX; INT_MIN.
enum class HalfSizeKind : std::uint8_t { some, zero, negative, boxesInside, boxesOutside, tooLarge, highest, lowest };
std::int32_t halfSizeValue(const Choice& choice);

// 0, 1, 2, -1, INT_MIN, INT_MAX.
std::int32_t saveFrameValue(std::uint8_t kind);

// "first", "", null, 300 letters, control and high bytes, UTF-8 text.
const char* captionText(std::uint8_t kind);

// What the image writer does with a path.
enum class PathFate {
    written,     // a known format in a folder that exists
    raises,      // no writer for it: unknown or no extension, empty or null path
    notWritten,  // the writer reports failure or writes nothing: a missing folder,
                 // a file where a folder should be, a link to /dev/full
};

struct OutputPath {
    const char* text;  // null for the null path
    PathFate fate;
    bool lossless;  // PNG, BMP or TIFF: the pixels read back exactly
};

inline constexpr int outputPathCount = 14;
OutputPath outputPathOf(std::uint8_t kind);
// The frame's paths are the same kinds under other names, and one more: the
// output path itself.
inline constexpr int framePathCount = outputPathCount + 1;
OutputPath framePathOf(std::uint8_t kind, std::uint8_t outputKind);
bool frameIsOutput(std::uint8_t frameKind);

// The path the photograph is handed over under, null for nullPath; and whether
// it holds a photograph OpenCV reads.
const char* photographPathOf(PhotographFile file);
bool photographLoads(PhotographFile file);

// One line for the outcome report: the export, the file, the size and arguments.
std::string describe(const CallInput& input);

}  // namespace fuzz
