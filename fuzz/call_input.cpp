/*
 * Turns raw fuzzer bytes into a CallInput and back, and turns the small kind numbers stored in it
 * into the margins, captions and paths a call is given. readCallInput and writeCallInput walk the
 * same fields in the same order, and that order is the format, so a change to one needs the same
 * change in the other. The functions after them look a kind up in a switch or table, and describe
 * uses them to print an input as the values it stands for.
 */
#include "call_input.h"

#include <cstdio>
#include <string>

namespace fuzz {
namespace {

// Reads little-endian fields from the front; past the end every byte is zero.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // at_ moves on past the end too, but data_ is not read there, so short and empty inputs are
    // valid.
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : (++at_, 0); }
    std::uint16_t u16() {
        // The low byte is read in a statement of its own because C++ does not fix which operand of
        // | is evaluated first. u32 does the same with its halves.
        const unsigned low = u8();
        return static_cast<std::uint16_t>(low | unsigned(u8()) << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | std::uint32_t(u16()) << 16;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The counterpart of ByteReader: low byte first, each value cut to the width of its field.
class ByteWriter {
public:
    void u8(unsigned value) { bytes.push_back(static_cast<std::uint8_t>(value)); }
    void u16(unsigned value) {
        u8(value & 0xFF);
        u8(value >> 8 & 0xFF);
    }
    void u32(std::uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    std::vector<std::uint8_t> bytes;
};

// Brings `value` into [low, high]; values already inside stay as they are.
int wrapped(long value, int low, int high) {
    const long span = long(high) - low + 1;
    // The remainder takes the sign of the dividend. For 0 in [1, 100] it is -1, lifted to 99,
    // which gives 100; for 101 it is 0, which gives 1.
    long offset = (value - low) % span;
    if (offset < 0) offset += span;
    return int(low + offset);
}

// These counts are the divisors that bring a byte to a kind, so each must agree with the cases or
// table entries it stands for. Changing one also changes what the bytes of stored inputs mean.
const std::uint8_t marginKinds = 8;
const std::uint8_t halfSizeKinds = 8;
const std::uint8_t saveFrameKinds = 6;
const std::uint8_t captionKinds = 6;
const std::uint8_t photographFiles = 17;
const std::uint8_t targets = 5;
const std::uint8_t ratioImages = 4;
const std::uint8_t logFolders = 6;

// The same kinds for the output and the frame, under their own names.
struct PathKind {
    const char* output;
    const char* frame;
    PathFate fate;
    // True only in rows whose file is written in a format that keeps every pixel; the PNG and BMP
    // rows that cannot be written have false.
    bool lossless;
};

// A row's position is the number stored in an input, so a row inserted before others gives
// existing inputs other paths. With fewer rows than outputPathCount the rest would silently be
// null paths.
const PathKind pathKinds[outputPathCount] = {
    {"out.png", "frame.png", PathFate::written, true},
    {"out.jpg", "frame.jpg", PathFate::written, false},
    {"out.bmp", "frame.bmp", PathFate::written, true},
    {"out.tiff", "frame.tiff", PathFate::written, true},
    {"out.webp", "frame.webp", PathFate::written, false},
    {"sub/out.png", "sub/frame.png", PathFate::written, true},
    {"out.xyz", "frame.xyz", PathFate::raises, false},
    {"", "", PathFate::raises, false},
    {nullptr, nullptr, PathFate::raises, false},
    {"out", "frame", PathFate::raises, false},
    {"missing/out.png", "missing/frame.png", PathFate::notWritten, false},
    {"blocker/out.bmp", "blocker/frame.bmp", PathFate::notWritten, false},
    // OpenCV's WebP writer reports success even when it cannot create the file.
    {"missing/out.webp", "missing/frame.webp", PathFate::notWritten, false},
    // A link to /dev/full: written in place through the link, and every write
    // fails for want of space.
    {fullOutputLink, fullFrameLink, PathFate::notWritten, false},
};

// What the writer of the library under test does with a path of the kind.
OutputPath pathOf(const PathKind& k, const char* path) {
#ifdef QUENLAR_FUZZ_PNG_JPEG_CODECS
    // No TIFF or WebP writer either: such a path is one of an unknown format.
    const std::string name = path != nullptr ? path : "";
    // Both extensions are five characters long, dot included. "missing/out.webp" therefore changes
    // from notWritten to raises: the format is refused before the folder matters.
    const std::string extension = name.size() >= 5 ? name.substr(name.size() - 5) : "";
    if (extension == ".tiff" || extension == ".webp") return {path, PathFate::raises, false};
#endif
    return {path, k.fate, k.lossless};
}

}  // namespace

// Accepts any bytes: missing ones count as zero and every choice is reduced to its range. The full
// layout takes 41 bytes plus 7 for each of the maxDiscs slots; bytes beyond it are ignored.
CallInput readCallInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    CallInput input;
    input.target = static_cast<Target>(in.u8() % targets);
    input.file = static_cast<PhotographFile>(in.u8() % photographFiles);
#ifdef QUENLAR_FUZZ_PNG_JPEG_CODECS
    // The library under test has OpenCV's own codecs and libpng's and
    // libjpeg's only (the jar's natives): no TIFF or WebP reader, so those
    // photographs are stored as PNG instead.
    if (input.file == PhotographFile::tiff || input.file == PhotographFile::webp) {
        input.file = PhotographFile::png;
    }
#endif
    // Wrapping keeps values already in range, so what writeCallInput stored comes back unchanged.
    // A zero goes to the upper end: quality 0 becomes 100, and an input that ends here gets a
    // photograph of maxSide by maxSide.
    input.quality = static_cast<std::uint8_t>(wrapped(in.u8(), 1, 100));
    input.width = static_cast<std::uint16_t>(wrapped(in.u16(), 1, maxSide));
    input.height = static_cast<std::uint16_t>(wrapped(in.u16(), 1, maxSide));
    input.background = in.u8();
    // Counted in tenths, as describe prints it; the + 1 makes maxNoiseTenths itself reachable.
    input.noise = static_cast<std::uint8_t>(in.u8() % (maxNoiseTenths + 1));
    input.noiseSeed = in.u16();
    // In eighths, from 0 to 63, so at most 7.875.
    input.blur = in.u8() % 64;
    const std::size_t discCount = in.u8() % (maxDiscs + 1);
    // Every disc slot is read, used or not, so that the later fields keep their
    // place when the count changes.
    for (std::size_t slot = 0; slot < maxDiscs; ++slot) {
        Disc disc;
        // The cast brings back the sign: 65535 is read as -1.
        disc.dx = static_cast<std::int16_t>(in.u16());
        disc.dy = static_cast<std::int16_t>(in.u16());
        disc.radius = in.u16() % 1024;
        disc.level = in.u8();
        if (slot < discCount) input.discs.push_back(disc);
    }
    // The value is read even for kinds that do not use it, so a choice takes three bytes whatever
    // its kind.
    for (Choice* choice : {&input.cropX, &input.cropY}) {
        choice->kind = in.u8() % marginKinds;
        choice->value = in.u16();
    }
    input.halfSize.kind = in.u8() % halfSizeKinds;
    input.halfSize.value = in.u16();
    input.saveFrame = in.u8() % saveFrameKinds;
    input.caption1 = in.u8() % captionKinds;
    input.caption2 = in.u8() % captionKinds;
    input.captionNumber = static_cast<std::int32_t>(in.u32());
    input.outputPath = in.u8() % outputPathCount;
    input.framePath = in.u8() % framePathCount;
    input.ratioImage = in.u8() % ratioImages;
    input.logFolder = in.u8() % logFolders;
    const std::uint64_t low = in.u32();
    input.number = low | std::uint64_t(in.u32()) << 32;
    return input;
}

// Expects at most maxDiscs discs, since the count is written as it stands while exactly maxDiscs
// slots follow, the unused ones zero. Fields within the ranges of readCallInput survive the round
// trip; others come back reduced.
std::vector<std::uint8_t> writeCallInput(const CallInput& input) {
    ByteWriter out;
    out.u8(unsigned(input.target));
    out.u8(unsigned(input.file));
    out.u8(input.quality);
    out.u16(input.width);
    out.u16(input.height);
    out.u8(input.background);
    out.u8(input.noise);
    out.u16(input.noiseSeed);
    out.u8(input.blur);
    out.u8(unsigned(input.discs.size()));
    for (std::size_t slot = 0; slot < maxDiscs; ++slot) {
        const Disc disc = slot < input.discs.size() ? input.discs[slot] : Disc{};
        out.u16(std::uint16_t(disc.dx));
        out.u16(std::uint16_t(disc.dy));
        out.u16(disc.radius);
        out.u8(disc.level);
    }
    for (const Choice* choice : {&input.cropX, &input.cropY, &input.halfSize}) {
        out.u8(choice->kind);
        out.u16(choice->value);
    }
    out.u8(input.saveFrame);
    out.u8(input.caption1);
    out.u8(input.caption2);
    out.u32(std::uint32_t(input.captionNumber));
    out.u8(input.outputPath);
    out.u8(input.framePath);
    out.u8(input.ratioImage);
    out.u8(input.logFolder);
    out.u32(std::uint32_t(input.number));
    out.u32(std::uint32_t(input.number >> 32));
    return out.bytes;
}

// `side` is the photograph's width for cropX and its height for cropY, so that the margin can land
// exactly on the edge or one past it. With the 16-bit value, small gives 0 to 63, any 0 to 65535
// and negative -1 to -64.
std::int32_t marginValue(const Choice& choice, int side) {
    switch (static_cast<MarginKind>(choice.kind)) {
        case MarginKind::zero: return 0;
        case MarginKind::small: return choice.value % 64;
        case MarginKind::any: return choice.value;
        case MarginKind::negative: return -1 - choice.value % 64;
        case MarginKind::side: return side;
        case MarginKind::pastSide: return side + 1;
        case MarginKind::lowest: return INT_MIN;
        case MarginKind::highest: return INT_MAX;
    }
    return 0;
}

// some gives 1 to 600: a value of 599 becomes 600, and 600 starts again at 1. negative reaches
// from -1 down to -65536. Twice the tooLarge value is 2^31, one more than a 32-bit int holds.
std::int32_t halfSizeValue(const Choice& choice) {
    switch (static_cast<HalfSizeKind>(choice.kind)) {
        case HalfSizeKind::some: return 1 + choice.value % 600;
        case HalfSizeKind::zero: return 0;
        case HalfSizeKind::negative: return -1 - choice.value;
        case HalfSizeKind::boxesInside: return 453;
        case HalfSizeKind::boxesOutside: return 415;
        case HalfSizeKind::tooLarge: return 1 << 30;
        case HalfSizeKind::highest: return INT_MAX;
        case HalfSizeKind::lowest: return INT_MIN;
    }
    return 1;
}

std::int32_t saveFrameValue(std::uint8_t kind) {
    static const std::int32_t values[] = {0, 1, 2, -1, INT_MIN, INT_MAX};
    // The remainder keeps the index inside the table, which must have saveFrameKinds entries.
    return values[kind % saveFrameKinds];
}

// The long and the odd caption are static because the caller gets a pointer into them, which has
// to outlive this function.
const char* captionText(std::uint8_t kind) {
    static const std::string letters(300, 'W');
    static const std::string oddBytes = [] {
        std::string text;
        // Takes 1, 8, 15 and so on up to 253, 37 bytes in all. Starting at 1 avoids a NUL that
        // would end the caption early, and the bytes from 134 on are not valid UTF-8.
        for (int byte = 1; byte < 256; byte += 7) text.push_back(static_cast<char>(byte));
        return text;
    }();
    switch (kind % captionKinds) {
        case 0: return "first";
        case 1: return "";
        case 2: return nullptr;
        case 3: return letters.c_str();
        case 4: return oddBytes.c_str();
        default:
            // The literal is split because the f of the second half is a hexadecimal digit and
            // would otherwise be taken into the escape \xBC.
            return "Pr\xC3\xBC"
                   "fung \xE2\x9C\x93";
    }
}

OutputPath outputPathOf(std::uint8_t kind) {
    const PathKind& k = pathKinds[kind % outputPathCount];
    return pathOf(k, k.output);
}

// The frame kind just past the table means the output's own path. framePathCount may thus be at
// most outputPathCount + 1, or framePathOf would index beyond pathKinds.
bool frameIsOutput(std::uint8_t frameKind) { return frameKind % framePathCount == outputPathCount; }

OutputPath framePathOf(std::uint8_t kind, std::uint8_t outputKind) {
    // Tested before the lookup, as this kind has no row in the table.
    if (frameIsOutput(kind)) return outputPathOf(outputKind);
    const PathKind& k = pathKinds[kind % framePathCount];
    return pathOf(k, k.frame);
}

// Damaged and special files keep ordinary photograph names, so the name alone does not tell them
// apart from a good one; the text file poses as a JPEG.
const char* photographPathOf(PhotographFile file) {
    switch (file) {
        case PhotographFile::png:
        case PhotographFile::greyPng:
        case PhotographFile::deepGreyPng:
        case PhotographFile::alphaPng:
        case PhotographFile::truncatedPng:
        case PhotographFile::oversizedPng:
        case PhotographFile::emptyFile: return "photo.png";
        case PhotographFile::jpeg:
        case PhotographFile::textFile: return "photo.jpg";
        case PhotographFile::bmp: return "photo.bmp";
        case PhotographFile::tiff: return "photo.tiff";
        case PhotographFile::webp: return "photo.webp";
        case PhotographFile::ppm: return "photo.ppm";
        case PhotographFile::missingFile: return "absent.png";
        case PhotographFile::folder: return "folder.png";
        case PhotographFile::emptyPath: return "";
        case PhotographFile::nullPath: return nullptr;
    }
    return nullptr;
}

// Rests on the order of the enumerators: every kind that loads has to stand at or before alphaPng,
// and every other kind after it.
bool photographLoads(PhotographFile file) { return file <= PhotographFile::alphaPng; }

std::string describe(const CallInput& input) {
    // Indexed directly by target and file, so the names must follow the enumerators' order and
    // both fields must be in range, as readCallInput leaves them.
    static const char* const targetNames[] = {"findcircles", "getscore", "getStruct1", "calcRatio", "convertString"};
    static const char* const files[] = {"png",           "jpeg",       "bmp",        "tiff",         "webp",
                                        "ppm",           "grey png",   "16-bit png", "rgba png",     "cut png",
                                        "oversized png", "empty file", "text file",  "missing file", "folder",
                                        "empty path",    "null path"};
    static const char* const ratioImageNames[] = {"as loaded", "grey", "grey window", "32-bit integers"};
    static const char* const logFolderNames[] = {"there", "missing",          "a file",
                                                 "full",  "one earlier line", "a fragment"};
    char text[768];
    // snprintf returns the length the text needs, not what fitted, so `used` is a valid offset
    // only while everything fits in the buffer. A disc adds up to 27 characters, as in "
    // (-32768,-32768 r1023 l255)", which matters if maxDiscs grows.
    int used = std::snprintf(text, sizeof text, "%s, %s %dx%d, background %d, noise %.1f seed %d, blur %d/8, discs",
                             targetNames[int(input.target)], files[int(input.file)], input.width, input.height,
                             input.background, input.noise / 10.0, input.noiseSeed, input.blur);
    for (const Disc& d : input.discs) {
        used += std::snprintf(text + used, sizeof text - std::size_t(used), " (%+d,%+d r%d l%d)", d.dx, d.dy, d.radius,
                              d.level);
    }
    const OutputPath output = outputPathOf(input.outputPath);
    const OutputPath frame = framePathOf(input.framePath, input.outputPath);
    // Null paths are replaced by a text because %s must not be given a null pointer.
    std::snprintf(text + used, sizeof text - std::size_t(used),
                  "; crop %d,%d halfSize %d saveFrame %d; output '%s' frame '%s'; log folder %s; "
                  "ratio of %s; number bits %016llx",
                  marginValue(input.cropX, input.width), marginValue(input.cropY, input.height),
                  halfSizeValue(input.halfSize), saveFrameValue(input.saveFrame), output.text ? output.text : "(null)",
                  frame.text ? frame.text : "(null)", logFolderNames[input.logFolder % 6],
                  ratioImageNames[input.ratioImage % 4], static_cast<unsigned long long>(input.number));
    return text;
}

}  // namespace fuzz
