// The PNG fast path against cv::imread and against libpng as OpenCV drives
// it, on files the tests encode chunk by chunk: every form it takes gives
// imread's pixels byte for byte where libpng reads the file without a word,
// and every other file (other forms, damage, chunks libpng would warn about)
// is left to imread, so that loading it gives imread's pixels, failure and
// messages.
#include "libpng_reading.h"
#include "load_photograph.h"
#include "named_case.h"
#include "photographs.h"
#include "png_decode.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using testing_support::LibpngReading;
using testing_support::ScratchFolder;

namespace {

// ---- encoding PNG files by hand ---------------------------------------------

std::string bigEndian32(std::uint32_t value) {
    // Most significant byte first, as PNG stores its integers; each cast keeps the low eight bits
    // of the shifted value, so 258 becomes 00 00 01 02.
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// Lays a chunk out as length, type, data and CRC. The length counts the data alone while the CRC
// covers type and data, so an empty IEND has length 0 but still a CRC over its four letters.
std::string chunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return bigEndian32(std::uint32_t(data.size())) + typed + bigEndian32(std::uint32_t(crc));
}

// Compresses `raw` in a single deflate call. A positive `windowBits` gives the zlib wrapper, with
// its two-byte header and closing Adler-32, which the damage cases then alter.
std::string zlibStream(const std::string& raw, int level, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is asked for after deflateInit2 because it depends on the level and window chosen
    // there. With that much room one Z_FINISH call must reach Z_STREAM_END, and the resize below
    // cuts off what was not used.
    std::string out(deflateBound(&stream, uLong(raw.size())), '\0');
    // The cast only satisfies zlib's non-const pointer; deflate reads its input and does not write
    // to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Picks whichever of left, above and upper left lies nearest to a + b - c, ties going to a, then
// b, then c. For a=10, b=16, c=12 the estimate is 14 and the distances are 4, 2 and 2, so b wins.
// Another tie order would predict differently from a PNG reader.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// `row` filtered with `filter` against `previous`, with `bpp` bytes a pixel,
// after its filter byte.
std::string filtered(int filter, const std::string& row, const std::string& previous, int bpp) {
    std::string out(1, char(filter));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Going through uint8_t keeps samples in 0..255 where char is signed; a negative value
        // would spoil the average and Paeth predictions. `previous` must be at least as long as
        // `row`.
        const int x = std::uint8_t(row[i]), b = std::uint8_t(previous[i]);
        // The left neighbour is the same channel of the pixel before, hence `bpp` bytes back; the
        // bytes of the first pixel have none and use 0, as does the upper left below.
        const int a = i >= std::size_t(bpp) ? std::uint8_t(row[i - bpp]) : 0;
        const int c = i >= std::size_t(bpp) ? std::uint8_t(previous[i - bpp]) : 0;
        // Indexed by the PNG filter type, so `filter` must be 0 to 4. The average is taken in int
        // and does not wrap: 200 and 100 give 150.
        const int predictions[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
        // The difference is stored modulo 256: sample 3 with prediction 10 gives -7, stored as
        // 249, and a reader adding 10 gets 259, which wraps back to 3.
        out += char(x - predictions[filter]);
    }
    return out;
}

// A PNG file described by its parts; the defaults give a small RGB image of
// every filter type in one IDAT, as libpng's writer lays it out.
struct Png {
    std::uint32_t width = 37, height = 23;
    int colourType = 2, bitDepth = 8, interlace = 0;
    // Must not be empty for 8-bit images without interlacing, as rows() takes the row number
    // modulo its size.
    std::vector<int> filters = {0, 1, 2, 3, 4};  // by row, repeated
    int level = 6, windowBits = 15;
    std::vector<std::string> beforeData;  // chunks between IHDR and the IDATs
    std::size_t idatSize = 0;             // the stream split into IDATs of this size; 0: one IDAT
    std::vector<std::string> afterData;   // chunks between the IDATs and IEND
    bool iend = true;
    std::string tail;                                // bytes after IEND
    // Both hooks may stay empty, in which case bytes() skips them.
    std::function<void(std::string&)> changeRows;    // changes the filtered rows before compression
    std::function<void(std::string&)> changeStream;  // changes the zlib stream

    // Samples per pixel, indexed by PNG colour type, which must be within 0 to 6. A palette pixel
    // (type 3) is one index; types 1 and 5 do not exist in PNG and hold 0 to fill the table.
    int channels() const {
        const int perType[7] = {1, 0, 3, 1, 2, 0, 4};
        return perType[colourType];
    }
    // Rounds up to whole bytes, since a PNG row starts on a byte boundary: 37 pixels of 4-bit grey
    // are 148 bits, so 19 bytes.
    std::size_t rowBytes(std::uint32_t pixels) const { return (std::size_t(pixels) * channels() * bitDepth + 7) / 8; }

    // The filtered rows: random samples, each row filtered as `filters` says
    // (8-bit, not interlaced), else unfiltered rows of random bytes for each
    // pass (any byte is a valid sample or index of a full palette).
    std::string rows() const {
        // The generator is made anew with a fixed seed on each call, so the same description gives
        // the same rows each time and a failing case can be repeated.
        cv::RNG random(7);
        auto randomRow = [&](std::size_t bytes) {
            std::string row(bytes, '\0');
            for (char& byte : row) byte = char(random.uniform(0, 256));
            return row;
        };
        std::string out;
        if (interlace == 0) {
            // Filters work on whole bytes, so forms below 8 bits would use a distance of 1 instead
            // of the 0 that the division gives, such as 1 * 4 / 8.
            const int bpp = std::max(1, channels() * bitDepth / 8);
            // The row above the first one counts as zeros.
            std::string previous(rowBytes(width), '\0');
            for (std::uint32_t y = 0; y < height; ++y) {
                const std::string row = randomRow(rowBytes(width));
                // Only 8-bit rows follow `filters`; the others get filter byte 0 in front and keep
                // their bytes as they are.
                out += bitDepth == 8 ? filtered(filters[y % filters.size()], row, previous, bpp) : '\0' + row;
                // Keeps the unfiltered row, because a reader predicts from the pixels it has
                // already restored, not from the filtered bytes.
                previous = row;
            }
            return out;
        }
        // First column and row, and the spacing between pixels, of the seven Adam7 passes.
        const int startX[7] = {0, 4, 0, 2, 0, 1, 0}, startY[7] = {0, 0, 4, 0, 2, 0, 1};
        const int stepX[7] = {8, 8, 4, 4, 2, 2, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            // Counts the columns start, start + step and so on that lie inside the width. For
            // width 37 the second pass starts at 4 with step 8: (37 + 8 - 4 - 1) / 8 = 5, the
            // columns 4, 12, 20, 28 and 36. A width not beyond the start gives 0.
            const std::uint32_t passWidth = (width + stepX[pass] - startX[pass] - 1) / stepX[pass];
            const std::uint32_t passHeight = (height + stepY[pass] - startY[pass] - 1) / stepY[pass];
            // A pass without columns has no bytes in the stream, not even filter bytes; writing
            // its rows would shift the passes after it. A pass without rows needs no test, as its
            // loop does not run.
            if (passWidth == 0) continue;
            for (std::uint32_t y = 0; y < passHeight; ++y) out += '\0' + randomRow(rowBytes(passWidth));
        }
        return out;
    }

    // Assembles signature, IHDR, extra chunks, IDATs, later chunks, IEND and tail in that order.
    // The chunks in between are not checked, so a case can repeat or misplace them at will.
    std::string bytes() const {
        std::string file("\x89PNG\r\n\x1a\n", 8);
        // Thirteen bytes of data: width, height, depth, colour type, the compression and filter
        // methods (both 0) and the interlace method. With its length, type and CRC the chunk ends
        // at offset 33 of the file.
        file += chunk("IHDR", bigEndian32(width) + bigEndian32(height) + char(bitDepth) + char(colourType) +
                                  std::string(2, '\0') + char(interlace));
        for (const std::string& part : beforeData) file += part;
        std::string raw = rows();
        // Changed before compression, so the stream's Adler-32 agrees with the changed rows and
        // only the rows themselves are at odds with the header.
        if (changeRows) changeRows(raw);
        std::string stream = zlibStream(raw, level, windowBits);
        // Changed before the split into chunks, so the IDAT CRCs agree with the changed stream and
        // a reader meets the damage in the zlib data instead.
        if (changeStream) changeStream(stream);
        // At least 1, so that the loop advances even if the stream is empty; its `start == 0` test
        // then still writes one IDAT. A stream of 100 bytes with idatSize 40 becomes chunks of 40,
        // 40 and 20.
        const std::size_t size = idatSize == 0 ? std::max<std::size_t>(stream.size(), 1) : idatSize;
        for (std::size_t start = 0; start < stream.size() || start == 0; start += size) {
            file += chunk("IDAT", stream.substr(start, size));
        }
        for (const std::string& part : afterData) file += part;
        if (iend) file += chunk("IEND", "");
        return file + tail;
    }
};

// Fills all 256 entries with differing colours, so a wrongly read index shows. The third value
// wraps: entry 40 is 40, 215 and 280 - 256 = 24.
std::string palette() {
    std::string entries;
    for (int i = 0; i < 256; ++i) entries += {char(i), char(255 - i), char(i * 7)};
    return chunk("PLTE", entries);
}

// gAMA holds the gamma times 100000, so 45455 stands for 1/2.2, the value that goes with sRGB.
std::string gamma(std::uint32_t value) { return chunk("gAMA", bigEndian32(value)); }
// The zero byte ends the keyword; the words run to the end of the chunk without one.
std::string text(const std::string& keyword, const std::string& words) { return chunk("tEXt", keyword + '\0' + words); }
const std::string physicalSize = chunk("pHYs", bigEndian32(2835) + bigEndian32(2835) + '\1');
const std::string modified = chunk("tIME", std::string("\x07\xe7\x05\x11\x0c\x22\x38", 7));
// The count and fill character are needed for a one-byte chunk, since the literal "\0" alone would
// convert to an empty string.
const std::string srgb = chunk("sRGB", std::string(1, '\0'));

// EXIF data of one orientation tag (TIFF, big-endian), as an eXIf chunk.
std::string exifOrientation(int orientation) {
    // A header pointing to offset 8, then a directory of one entry: tag 0x0112, type 3 (16-bit),
    // count 1. The value fills the first two bytes of its four-byte field, so it is followed by
    // two zeros, and the last zero says that no directory follows. The lengths are spelled out
    // because the literals contain zero bytes.
    const std::string tiff = std::string("MM\0*", 4) + bigEndian32(8) + std::string("\0\1", 2) +
                             std::string("\x01\x12\0\3", 4) + bigEndian32(1) + char(0) + char(orientation) +
                             std::string(2, '\0') + bigEndian32(0);
    return chunk("eXIf", tiff);
}

// An ICC profile chunk: a name and a compressed profile that is only a header.
std::string iccProfile() {
    // A 128-byte header and a tag count of 0. The size in the first four bytes repeats the real
    // length, and the signature "acsp" belongs at offset 36.
    std::string profile(132, '\0');
    profile.replace(0, 4, bigEndian32(132));
    profile.replace(36, 4, "acsp");
    return chunk("iCCP", std::string("icc\0\0", 5) + zlibStream(profile, 6, 15));
}

// The bytes of `file` with the CRC of its first chunk of `type` changed.
std::string withBadCrc(std::string file, const std::string& type) {
    // Searches for the letters alone, so `type` must be in the file and must first occur there as
    // a chunk's type; the length is read from the four bytes before it.
    const std::size_t at = file.find(type);
    const std::uint32_t length = (std::uint32_t(std::uint8_t(file[at - 4])) << 24) |
                                 (std::uint32_t(std::uint8_t(file[at - 3])) << 16) |
                                 (std::uint32_t(std::uint8_t(file[at - 2])) << 8) | std::uint8_t(file[at - 1]);
    // The CRC starts after the four type letters and the data. One bit of its first byte is
    // flipped, which leaves the length and data as they were.
    file[at + 4 + length] ^= 0x40;
    return file;
}

Png withParts(std::function<void(Png&)> change) {
    Png png;
    change(png);
    return png;
}

// The pointer holds only while `file` lives unchanged, so it must not be given a temporary that
// ends before the pointer is used.
const std::uint8_t* bytesOf(const std::string& file) { return reinterpret_cast<const std::uint8_t*>(file.data()); }

// Whether the fast path takes `file`, decoded into `image`.
bool fastPathTakes(const std::string& file, cv::Mat& image) {
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    return quenlar::decodePng(bytes, image);
}

// Two empty images count as equal, which lets the tests compare failed loads in the same way as
// pixels.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return (a.empty() && b.empty()) || testing_support::samePixels(a, b);
}

// ---- the table --------------------------------------------------------------

enum class Libpng { silent, warns, fails };
// Whether decodePng returns true for the file (fast) or false (fallback).
enum class Path { fast, fallback };

// One file with what is expected of it. `file` is a function so that the bytes are built inside
// the running test, where the checks in zlibStream count against that case.
struct DecodeCase {
    const char* name;
    std::function<std::string()> file;
    Libpng libpng;
    Path path;
};

// GoogleTest prints a failing parameter through this operator, which it finds because it is in the
// namespace of DecodeCase.
std::ostream& operator<<(std::ostream& out, const DecodeCase& row) { return out << row.name; }

// Captures `change` by value, as the returned function is called long after the lambda passed in
// the table has gone.
std::function<std::string()> encoded(std::function<void(Png&)> change) {
    return [change] { return withParts(change).bytes(); };
}
// Must stay above the table: objects in one source file are initialised in order, and the table
// copies this one while it is being built.
const std::function<void(Png&)> asDefault = [](Png&) {};

// The two expectations are separate: a file libpng reads silently may still belong to the
// fallback, but a fast row must also be a silent one, which the test checks.
const DecodeCase decodeCases[] = {
    // The forms taken, every filter type in each.
    {"rgb", encoded(asDefault), Libpng::silent, Path::fast},
    {"rgba", encoded([](Png& p) { p.colourType = 6; }), Libpng::silent, Path::fast},
    {"grey", encoded([](Png& p) { p.colourType = 0; }), Libpng::silent, Path::fast},
    {"greyAlpha", encoded([](Png& p) { p.colourType = 4; }), Libpng::silent, Path::fast},
    {"onePixel", encoded([](Png& p) { p.width = p.height = 1; }), Libpng::silent, Path::fast},
    {"oneColumn", encoded([](Png& p) {
         // Each row is a single pixel, so no byte has a left neighbour and the predictions rest on
         // the row above alone.
         p.width = 1;
         p.height = 40;
     }),
     Libpng::silent, Path::fast},
    {"storedBlocks", encoded([](Png& p) { p.level = 0; }), Libpng::silent, Path::fast},
    {"paethOnly", encoded([](Png& p) {
         // In the first row above and upper left are 0, so Paeth predicts the left pixel; the
         // later rows use all three neighbours.
         p.filters = {4};
         p.width = 300;
     }),
     Libpng::silent, Path::fast},
    {"averageOnly", encoded([](Png& p) {
         p.filters = {3};
         p.colourType = 6;
     }),
     Libpng::silent, Path::fast},
    {"subOnlyGrey", encoded([](Png& p) {
         // With one byte a pixel, each byte depends on the byte directly before it.
         p.filters = {1};
         p.colourType = 0;
     }),
     Libpng::silent, Path::fast},
    {"upOnlyGreyAlpha", encoded([](Png& p) {
         p.filters = {2};
         p.colourType = 4;
     }),
     Libpng::silent, Path::fast},
    // Chunk splits: many small IDATs, one splitting the zlib header, empty ones.
    {"oneByteIdats", encoded([](Png& p) { p.idatSize = 1; }), Libpng::silent, Path::fast},
    {"manyIdats", encoded([](Png& p) { p.idatSize = 100; }), Libpng::silent, Path::fast},
    {"emptyIdatsFirstAndLast", encoded([](Png& p) {
         // bytes() writes nothing between these lists and the image data, so the empty chunks join
         // the run of IDATs at both ends.
         p.beforeData = {chunk("IDAT", "")};
         p.afterData = {chunk("IDAT", "")};
         p.idatSize = 64;
     }),
     Libpng::silent, Path::fast},
    // Small windows: taken where the image data fits in the window.
    {"smallWindowHoldingTheImage", encoded([](Png& p) {
         // The window is 4096 bytes, and ten rows of 1 + 30 bytes make 310, well within it.
         p.windowBits = 12;
         p.width = 10;
         p.height = 10;
     }),
     Libpng::silent, Path::fast},
    {"smallWindowBelowTheImage", encoded([](Png& p) {
         // The window is 512 bytes against 64 rows of 1 + 192 bytes, 12352 in all. libpng reads
         // this silently too, yet it is left to the fallback.
         p.windowBits = 9;
         p.width = 64;
         p.height = 64;
     }),
     Libpng::silent, Path::fallback},
    // Harmless chunks, where and as often as libpng reads them silently.
    {"gammaTextTimeAndResolution", encoded([](Png& p) {
         p.beforeData = {gamma(45455), text("Software", "test"), modified, physicalSize};
     }),
     Libpng::silent, Path::fast},
    {"srgbWithItsGamma", encoded([](Png& p) {
         p.beforeData = {srgb, gamma(45455)};
     }),
     Libpng::silent, Path::fast},
    {"gammaThenSrgb", encoded([](Png& p) {
         p.beforeData = {gamma(45455), srgb};
     }),
     Libpng::silent, Path::fast},
    {"gammaOfAnotherValue", encoded([](Png& p) { p.beforeData = {gamma(100000)}; }), Libpng::silent, Path::fast},
    {"srgbWithAnotherGamma", encoded([](Png& p) {
         // An sRGB chunk implies a gamma near 45455, so this one contradicts it; the next case has
         // the same pair in the other order.
         p.beforeData = {srgb, gamma(100000)};
     }),
     Libpng::warns, Path::fallback},
    {"anotherGammaThenSrgb", encoded([](Png& p) {
         p.beforeData = {gamma(100000), srgb};
     }),
     Libpng::warns, Path::fallback},
    {"gammaOutOfRange", encoded([](Png& p) { p.beforeData = {gamma(0)}; }), Libpng::warns, Path::fallback},
    {"gammaTwice", encoded([](Png& p) {
         p.beforeData = {gamma(45455), gamma(45455)};
     }),
     Libpng::warns, Path::fallback},
    {"resolutionTwice", encoded([](Png& p) {
         p.beforeData = {physicalSize, physicalSize};
     }),
     Libpng::warns, Path::fallback},
    {"resolutionAfterTheData", encoded([](Png& p) { p.afterData = {physicalSize}; }), Libpng::warns, Path::fallback},
    {"textAfterTheData", encoded([](Png& p) { p.afterData = {text("Comment", "late")}; }), Libpng::silent,
     Path::fallback},
    // Left to libpng: other forms and chunks.
    {"interlaced", encoded([](Png& p) { p.interlace = 1; }), Libpng::silent, Path::fallback},
    {"palette", encoded([](Png& p) {
         p.colourType = 3;
         p.beforeData = {palette()};
     }),
     Libpng::silent, Path::fallback},
    {"rgbSixteenBits", encoded([](Png& p) { p.bitDepth = 16; }), Libpng::silent, Path::fallback},
    {"greyFourBits", encoded([](Png& p) {
         p.colourType = 0;
         p.bitDepth = 4;
     }),
     Libpng::silent, Path::fallback},
    {"greyOneBit", encoded([](Png& p) {
         p.colourType = 0;
         p.bitDepth = 1;
     }),
     Libpng::silent, Path::fallback},
    {"transparentColour", encoded([](Png& p) { p.beforeData = {chunk("tRNS", std::string(6, '\0'))}; }), Libpng::silent,
     Path::fallback},
    {"iccProfile", encoded([](Png& p) { p.beforeData = {iccProfile()}; }), Libpng::warns, Path::fallback},
    {"exifOrientationFirst", encoded([](Png& p) { p.beforeData = {exifOrientation(6)}; }), Libpng::silent,
     Path::fallback},
    {"exifOrientationAfterTheData", encoded([](Png& p) { p.afterData = {exifOrientation(3)}; }), Libpng::silent,
     Path::fallback},
    {"privateChunk", encoded([](Png& p) { p.beforeData = {chunk("prVt", "private")}; }), Libpng::silent,
     Path::fallback},
    // Damage: libpng fails or warns, imread as it always did.
    {"badCrcInTheHeader", [] { return withBadCrc(Png().bytes(), "IHDR"); }, Libpng::fails, Path::fallback},
    {"badCrcInTheData", [] { return withBadCrc(Png().bytes(), "IDAT"); }, Libpng::fails, Path::fallback},
    {"badCrcInText",
     [] { return withBadCrc(withParts([](Png& p) { p.beforeData = {text("Comment", "x")}; }).bytes(), "tEXt"); },
     Libpng::warns, Path::fallback},
    {"badCrcInTheEnd", [] { return withBadCrc(Png().bytes(), "IEND"); }, Libpng::fails, Path::fallback},
    {"noEnd", encoded([](Png& p) { p.iend = false; }), Libpng::fails, Path::fallback},
    {"endWithData", [] { return withParts([](Png& p) { p.iend = false; }).bytes() + chunk("IEND", "x"); },
     Libpng::warns, Path::fallback},
    {"bytesAfterTheEnd", encoded([](Png& p) { p.tail = "trailing"; }), Libpng::silent, Path::fallback},
    {"extraCompressedData", encoded([](Png& p) { p.changeStream = [](std::string& stream) { stream += "extra"; }; }),
     Libpng::warns, Path::fallback},
    {"tooMuchImageData",
     encoded([](Png& p) { p.changeRows = [](std::string& rows) { rows += std::string(112, '\0'); }; }), Libpng::warns,
     Path::fallback},
    {"tooLittleImageData", encoded([](Png& p) { p.changeRows = [](std::string& rows) { rows.resize(200); }; }),
     Libpng::fails, Path::fallback},
    {"badFilterType", encoded([](Png& p) { p.changeRows = [](std::string& rows) { rows[0] = 5; }; }), Libpng::fails,
     Path::fallback},
    {"badAdler32", encoded([](Png& p) { p.changeStream = [](std::string& stream) { stream.back() ^= 1; }; }),
     Libpng::fails, Path::fallback},
    {"presetDictionary", encoded([](Png& p) {
         // 0x78 0x20: a 32 KiB window, a dictionary, a sound check value.
         p.changeStream = [](std::string& stream) { stream[1] = 0x20; };
     }),
     Libpng::fails, Path::fallback},
    {"dataBeforeThePalette", encoded([](Png& p) { p.colourType = 3; }), Libpng::fails, Path::fallback},
    {"widerThanLibpngAllows", encoded([](Png& p) {
         // One above libpng's default width limit of 1000000; the single row keeps the data near 3
         // MB.
         p.width = 1000001;
         p.height = 1;
         p.filters = {0};
     }),
     Libpng::fails, Path::fallback},
};

// GoogleTest makes a new fixture for each case, so each has a scratch folder of its own.
class PngDecode : public ::testing::TestWithParam<DecodeCase> {
protected:
    ScratchFolder folder;
};

// Reads the same bytes through libpng, cv::imread, decodePng and loadPhotograph. libpng's verdict
// is checked first, so that a row whose file does not behave as the table says is reported as
// such.
TEST_P(PngDecode, PixelsAndFailuresAreImreads) {
    const DecodeCase& row = GetParam();
    const std::string bytes = row.file();
    const std::string path = folder.file("photo.png");
    testing_support::writeFile(path, bytes);

    const LibpngReading libpng = testing_support::readWithLibpng(bytesOf(bytes), bytes.size());
    // Failure outranks messages: a reading that fails and also leaves messages counts as fails,
    // not warns.
    const Libpng said = libpng.failed ? Libpng::fails : libpng.messages.empty() ? Libpng::silent : Libpng::warns;
    EXPECT_EQ(said, row.libpng) << ::testing::PrintToString(libpng.messages);
    const cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
    // A warning still yields an image; only the files on which libpng fails give an empty one.
    EXPECT_EQ(expected.empty(), row.libpng == Libpng::fails);

    cv::Mat decoded;
    const bool taken = fastPathTakes(bytes, decoded);
    EXPECT_EQ(taken ? Path::fast : Path::fallback, row.path);
    if (taken) {
        EXPECT_TRUE(said == Libpng::silent && sameImage(decoded, expected));
    }
    // Checked whichever path was taken, so the fallback must end in imread's result as well,
    // including the empty image on failure.
    EXPECT_TRUE(sameImage(quenlar::loadPhotograph(path), expected));
}

INSTANTIATE_TEST_SUITE_P(Forms, PngDecode, ::testing::ValuesIn(decodeCases), testing_support::CaseName());

// ---- damage anywhere ----------------------------------------------------------

// A file of four IDATs with text before them.
std::string typicalFile() {
    // Kept small, 7 rows of 1 + 27 bytes before compression, because the tests below decode it
    // once or more for nearly each of its bytes.
    return withParts([](Png& p) {
               p.width = 9;
               p.height = 7;
               p.beforeData = {text("Title", "t"), gamma(45455)};
               p.idatSize = 40;
           })
        .bytes();
}

// The CRC of every chunk of `file` made right again, as a writer that damaged
// the data itself would leave it.
std::string withCrcsMended(std::string file) {
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data, so a shorter
    // rest cannot be one and is left alone.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = (std::uint32_t(std::uint8_t(file[at])) << 24) |
                                     (std::uint32_t(std::uint8_t(file[at + 1])) << 16) |
                                     (std::uint32_t(std::uint8_t(file[at + 2])) << 8) | std::uint8_t(file[at + 3]);
        // A damaged length may reach past the end of the file; the walk stops there and leaves the
        // rest as it is. The subtraction cannot wrap, as the loop condition keeps at + 12 within
        // the size.
        if (length > file.size() - at - 12) break;
        // From the type letters on, hence 4 bytes more than the data. For IHDR at offset 8 with
        // length 13 this covers 12 to 28, the CRC goes to 29, and the next chunk starts at 33.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), uInt(length + 4));
        file.replace(at + 8 + length, 4, bigEndian32(std::uint32_t(crc)));
        at += 12 + length;
    }
    return file;
}

// Either taken, with imread's pixels, or left to imread.
void expectTakenAsImreadOrLeft(const ScratchFolder& folder, const std::string& bytes) {
    const std::string path = folder.file("photo.png");
    testing_support::writeFile(path, bytes);
    const cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
    cv::Mat decoded;
    // Either path is accepted, since it depends on which byte was damaged; but a file that is
    // taken must be one that libpng reads without failure or message.
    if (fastPathTakes(bytes, decoded)) {
        const LibpngReading libpng = testing_support::readWithLibpng(bytesOf(bytes), bytes.size());
        EXPECT_TRUE(!libpng.failed && libpng.messages.empty()) << ::testing::PrintToString(libpng.messages);
        EXPECT_TRUE(sameImage(decoded, expected));
    }
    EXPECT_TRUE(sameImage(quenlar::loadPhotograph(path), expected));
}

TEST(PngDamage, CutShortAtEveryOffsetIsLeftToImread) {
    ScratchFolder folder;
    const std::string file = typicalFile();
    // Stops one byte short of the whole file, which would rightly be taken.
    for (std::size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        cv::Mat decoded;
        EXPECT_FALSE(fastPathTakes(file.substr(0, size), decoded));
    }
    // The comparison through the disk is made at chosen cuts only: nothing, just after IHDR (8 +
    // 25 bytes), the middle, just before IEND, and one byte short of the end.
    for (std::size_t size : {std::size_t{0}, std::size_t{33}, file.size() / 2, file.size() - 12, file.size() - 1}) {
        SCOPED_TRACE(size);
        expectTakenAsImreadOrLeft(folder, file.substr(0, size));
    }
}

TEST(PngDamage, EveryBitFlippedWithItsCrcMendedIsImreads) {
    ScratchFolder folder;
    const std::string file = typicalFile();
    // The signature is left whole. Flips in lengths, types and data are all tried; one in a CRC is
    // undone by the mending, which gives back the undamaged file.
    for (std::size_t at = 8; at < file.size(); ++at) {
        for (int bit : {0, 3, 7}) {
            SCOPED_TRACE(::testing::Message() << "byte " << at << " bit " << bit);
            std::string damaged = file;
            damaged[at] ^= char(1 << bit);
            // Without mended CRCs most flips would be caught by the checksum, and the checks
            // behind it would hardly be reached.
            expectTakenAsImreadOrLeft(folder, withCrcsMended(damaged));
        }
    }
}

// ---- size limits ----------------------------------------------------------------

TEST(PngSizeLimits, ImageSizeSettingsLeaveTheFileToImread) {
    const std::string file = Png().bytes();
    // The image is 37 by 23, 851 pixels, so a limit of 16 is exceeded in each of the three
    // settings.
    for (const char* setting :
         {"OPENCV_IO_MAX_IMAGE_WIDTH", "OPENCV_IO_MAX_IMAGE_HEIGHT", "OPENCV_IO_MAX_IMAGE_PIXELS"}) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(setenv(setting, "16", 1), 0);
        cv::Mat decoded;
        // EXPECT rather than ASSERT, so that a failure still reaches unsetenv and the setting does
        // not leak into later tests.
        EXPECT_FALSE(fastPathTakes(file, decoded));
        unsetenv(setting);
        // Taken again once the setting is gone: the setting alone caused the refusal, and
        // decodePng must look at the environment on each call instead of remembering it.
        EXPECT_TRUE(fastPathTakes(file, decoded));
    }
}

// ---- what cv::imwrite writes --------------------------------------------------

TEST(PngWrittenByOpencv, TypicalPhotographsTakeTheFastPath) {
    ScratchFolder folder;
    testing_support::Scene scene;
    scene.size = cv::Size(640, 480);
    scene.background = cv::Scalar(40, 60, 80);
    scene.discs = {testing_support::plainDisc({320, 240}, 150, cv::Scalar(240, 240, 240))};
    const cv::Mat colour = testing_support::drawScene(scene);
    cv::Mat grey, withAlpha;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, withAlpha, cv::COLOR_BGR2BGRA);
    // Three, one and four channels, each at level 0, which stores the data uncompressed, and at
    // three compressing levels.
    for (const cv::Mat& image : {colour, grey, withAlpha}) {
        for (int level : {0, 1, 3, 9}) {
            SCOPED_TRACE(::testing::Message() << image.channels() << " channels, level " << level);
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(cv::imencode(".png", image, bytes, {cv::IMWRITE_PNG_COMPRESSION, level}));
            const std::string path = folder.file("photo.png");
            testing_support::writeFile(path, std::string(bytes.begin(), bytes.end()));
            cv::Mat decoded;
            EXPECT_TRUE(quenlar::decodePng(bytes, decoded));
            // Held to imread and not to `image`, because IMREAD_COLOR turns grey and alpha images
            // into three channels.
            EXPECT_TRUE(sameImage(decoded, cv::imread(path, cv::IMREAD_COLOR)));
        }
    }
}

}  // namespace
