#include "png_decode.h"

#include <libdeflate.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// What libpng 1.6, as OpenCV 4.6's PNG reader drives it for cv::IMREAD_COLOR,
// does with the files taken here, and the checks that keep everything else
// out:
// - Chunks: each one's length at most 2^31 - 1 and within the file, its CRC
//   sound (libpng fails on a bad CRC in a critical chunk and warns on one in
//   an ancillary chunk). IHDR first; then only gAMA, sRGB, pHYs, tIME and
//   tEXt, each where and as often as libpng reads it without a word; one run
//   of IDATs; IEND, empty, ending the file. Anything else (PLTE, tRNS, iCCP,
//   cHRM, sBIT, bKGD, eXIf with its orientation, compressed text, chunks
//   libpng does not know) is left to libpng.
// - The zlib stream: method 8, no preset dictionary, a sound check value; a
//   window below 32 KiB only where the whole image data fits in it (zlib, not
//   libdeflate, refuses a distance beyond the window); it ends exactly at the
//   end of the last IDAT (libpng warns of extra compressed data) and gives
//   exactly the image's rows (libpng fails on fewer and warns of more); its
//   Adler-32 is checked, as libpng has zlib do.
// - IDAT sizes within libpng's limit for this image (above it libpng warns
//   that the chunk is too large).
// - Sizes: at most 1000000 pixels wide and high (libpng's limits, below
//   OpenCV's default 2^20), at most 2^28 pixels (OpenCV allows 2^30; the
//   largest images are left to it), and no OPENCV_IO_MAX_IMAGE_* setting in
//   the environment, which OpenCV reads once, when it is loaded.
// - Pixels: rows unfiltered as libpng does (None, Sub, Up, Average, Paeth;
//   another filter type is an error), then alpha dropped
//   (png_set_strip_alpha, no compositing), RGB swapped to BGR (png_set_bgr)
//   and grey copied to three channels (png_set_gray_to_rgb). gAMA, sRGB and
//   pHYs change nothing: OpenCV asks for no gamma correction.

namespace quenlar {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7fffffffu;
// libpng's PNG_USER_CHUNK_MALLOC_MAX: the largest chunk it reads into memory.
constexpr std::uint32_t kChunkMallocMax = 8000000u;
// libpng's PNG_USER_WIDTH_MAX and PNG_USER_HEIGHT_MAX.
constexpr std::uint32_t kMaxSide = 1000000u;
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// Far below libpng's cache of 1000 ancillary chunks it keeps.
constexpr int kMaxTextChunks = 100;
// libpng's PNG_GAMMA_sRGB_INVERSE, the only gAMA that agrees with sRGB exactly.
constexpr std::uint32_t kSrgbGamma = 45455u;

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

constexpr std::uint32_t chunkType(const char (&name)[5]) {
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

struct Chunk {
    std::uint32_t type = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

// Reads the chunk at `offset` into `chunk` and moves `offset` past it; false
// when the file ends inside it, its length is out of range or its CRC fails.
bool readChunk(std::uint8_t* file, std::size_t size, std::size_t& offset, Chunk& chunk) {
    if (size - offset < 12) {
        return false;
    }
    std::uint8_t* start = file + offset;
    const std::uint32_t length = bigEndian32(start);
    if (length > kMaxChunkLength || size - offset - 12 < length) {
        return false;
    }
    if (libdeflate_crc32(0, start + 4, std::size_t{length} + 4) != bigEndian32(start + 8 + length)) {
        return false;
    }
    chunk.type = bigEndian32(start + 4);
    chunk.data = start + 8;
    chunk.length = length;
    offset += std::size_t{length} + 12;
    return true;
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
};

bool sizeLimitsSet() {
    return std::getenv("OPENCV_IO_MAX_IMAGE_WIDTH") != nullptr ||
           std::getenv("OPENCV_IO_MAX_IMAGE_HEIGHT") != nullptr || std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS") != nullptr;
}

// The IHDR of a form taken here, within the size limits.
bool readHeader(const Chunk& chunk, Header& header) {
    if (chunk.type != chunkType("IHDR") || chunk.length != 13) {
        return false;
    }
    const std::uint8_t* data = chunk.data;
    header.width = bigEndian32(data);
    header.height = bigEndian32(data + 4);
    const int bitDepth = data[8], colourType = data[9];
    const int compression = data[10], filter = data[11], interlace = data[12];
    switch (colourType) {
        case 0: header.channels = 1; break;
        case 2: header.channels = 3; break;
        case 4: header.channels = 2; break;
        case 6: header.channels = 4; break;
        default: return false;
    }
    if (bitDepth != 8 || compression != 0 || filter != 0 || interlace != 0) {
        return false;
    }
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide || header.height > kMaxSide) {
        return false;
    }
    if (std::uint64_t{header.width} * header.height > kMaxPixels) {
        return false;
    }
    return !sizeLimitsSet();
}

// The ancillary chunks before the image data that libpng reads without a
// word, as it reads them: gAMA, sRGB and pHYs once each and well formed (gAMA
// within libpng's range, and with sRGB only as sRGB's own value), tIME once,
// tEXt of any text, not too many.
class Ancillaries {
public:
    bool accept(const Chunk& chunk) {
        if (chunk.type == chunkType("gAMA")) {
            if (gamma_ != 0 || chunk.length != 4) {
                return false;
            }
            gamma_ = bigEndian32(chunk.data);
            return gamma_ >= 16 && gamma_ <= 625000000u && (!srgb_ || gamma_ == kSrgbGamma);
        }
        if (chunk.type == chunkType("sRGB")) {
            if (srgb_ || chunk.length != 1 || chunk.data[0] > 3) {
                return false;
            }
            srgb_ = true;
            return gamma_ == 0 || gamma_ == kSrgbGamma;
        }
        if (chunk.type == chunkType("pHYs")) {
            return once(physicalSize_) && chunk.length == 9;
        }
        if (chunk.type == chunkType("tIME")) {
            return once(time_) && chunk.length == 7;
        }
        if (chunk.type == chunkType("tEXt")) {
            return ++texts_ <= kMaxTextChunks && chunk.length <= kChunkMallocMax;
        }
        return false;
    }

private:
    static bool once(bool& seen) {
        const bool first = !seen;
        seen = true;
        return first;
    }

    std::uint32_t gamma_ = 0;
    bool srgb_ = false;
    bool physicalSize_ = false;
    bool time_ = false;
    int texts_ = 0;
};

// libpng's largest IDAT for this image (png_check_chunk_length).
std::uint64_t idatLimit(const Header& header) {
    std::uint64_t rowFactor = std::uint64_t{header.width} * header.channels + 1;
    std::uint64_t limit = std::uint64_t{header.height} * rowFactor;
    if (rowFactor > 32566) {
        rowFactor = 32566;
    }
    limit += 6 + 5 * (limit / rowFactor + 1);
    if (limit > kMaxChunkLength) {
        limit = kMaxChunkLength;
    }
    return limit < kChunkMallocMax ? kChunkMallocMax : limit;
}

// Whether zlib would accept the stream's two-byte header for `imageBytes` of
// output: deflate, no dictionary, a sound check value, and a window that
// either is the largest or holds the whole output.
bool soundZlibHeader(const std::uint8_t* stream, std::size_t size, std::size_t imageBytes) {
    if (size < 2) {
        return false;
    }
    const unsigned method = stream[0] & 0x0f, windowBits = (stream[0] >> 4) + 8;
    if (method != 8 || windowBits > 15 || (stream[1] & 0x20) != 0 ||
        ((unsigned{stream[0]} << 8) | stream[1]) % 31 != 0) {
        return false;
    }
    return windowBits == 15 || imageBytes <= (std::size_t{1} << windowBits);
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The image data as inflated: each row a filter byte and its bytes. Not
// initialised: the inflate writes every byte or fails.
struct Rows {
    explicit Rows(std::size_t count) : bytes(new std::uint8_t[count]), size(count) {}
    std::uint8_t* data() const { return bytes.get(); }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
};

// Inflates the zlib stream into exactly `rows.size` bytes; false unless it
// is sound, gives that many bytes and ends at the end of `stream`.
bool inflateRows(const std::uint8_t* stream, std::size_t size, const Rows& rows) {
    if (!soundZlibHeader(stream, size, rows.size)) {
        return false;
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) {
        return false;
    }
    std::size_t consumed = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), stream, size, rows.data(), rows.size, &consumed, nullptr);
    return result == LIBDEFLATE_SUCCESS && consumed == size;
}

int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Undoes the filter of one row of `length` bytes in place, against the row
// above (`previous`, zeros for the first row), with `bpp` bytes a pixel. The
// pixel to the left and the one above it are kept in registers (`left`,
// `upLeft`; zeros before the first pixel, as the filters define them), so
// that a byte's sum does not wait for the store of the one before it.
template <int bpp>
bool unfilterRow(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
    std::uint8_t left[bpp] = {}, upLeft[bpp] = {};
    switch (filter) {
        case 0: return true;
        case 1:
            for (std::size_t i = 0; i < length; i += bpp) {
#pragma GCC unroll 4
                for (int k = 0; k < bpp; ++k) {
                    row[i + k] = left[k] = std::uint8_t(row[i + k] + left[k]);
                }
            }
            return true;
        case 2:
            for (std::size_t i = 0; i < length; ++i) {
                row[i] = std::uint8_t(row[i] + previous[i]);
            }
            return true;
        case 3:
            for (std::size_t i = 0; i < length; i += bpp) {
#pragma GCC unroll 4
                for (int k = 0; k < bpp; ++k) {
                    row[i + k] = left[k] = std::uint8_t(row[i + k] + ((left[k] + previous[i + k]) >> 1));
                }
            }
            return true;
        case 4:
            for (std::size_t i = 0; i < length; i += bpp) {
#pragma GCC unroll 4
                for (int k = 0; k < bpp; ++k) {
                    const std::uint8_t up = previous[i + k];
                    row[i + k] = left[k] = std::uint8_t(row[i + k] + paeth(left[k], up, upLeft[k]));
                    upLeft[k] = up;
                }
            }
            return true;
        default: return false;
    }
}

// Unfilters every row of `rows` (each a filter byte and the row's bytes) in
// place, with `bpp` bytes a pixel.
template <int bpp>
bool unfilterRows(const Rows& rows, const Header& header) {
    const std::size_t length = std::size_t{header.width} * bpp, stride = length + 1;
    const std::vector<std::uint8_t> zeros(length, 0);
    const std::uint8_t* previous = zeros.data();
    for (std::size_t y = 0; y < header.height; ++y) {
        std::uint8_t* row = rows.data() + y * stride;
        if (!unfilterRow<bpp>(row[0], row + 1, previous, length)) {
            return false;
        }
        previous = row + 1;
    }
    return true;
}

bool unfilterRows(const Rows& rows, const Header& header) {
    switch (header.channels) {
        case 1: return unfilterRows<1>(rows, header);
        case 2: return unfilterRows<2>(rows, header);
        case 3: return unfilterRows<3>(rows, header);
        default: return unfilterRows<4>(rows, header);
    }
}

// The unfiltered rows as 8-bit BGR, as libpng gives them to OpenCV.
void toBgr(const Rows& rows, const Header& header, cv::Mat& image) {
    const int width = int(header.width), height = int(header.height);
    const std::size_t stride = std::size_t{header.width} * header.channels + 1;
    const cv::Mat pixels(height, width, CV_8UC(header.channels), rows.data() + 1, stride);
    switch (header.channels) {
        case 1: cv::cvtColor(pixels, image, cv::COLOR_GRAY2BGR); break;
        case 3: cv::cvtColor(pixels, image, cv::COLOR_RGB2BGR); break;
        case 4: cv::cvtColor(pixels, image, cv::COLOR_RGBA2BGR); break;
        default: {  // grey and alpha
            image.create(height, width, CV_8UC3);
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* in = pixels.ptr<std::uint8_t>(y);
                std::uint8_t* out = image.ptr<std::uint8_t>(y);
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[2 * x];
                }
            }
        }
    }
}

bool decodeChecked(std::uint8_t* file, std::size_t size, cv::Mat& image) {
    if (size < sizeof kSignature || std::memcmp(file, kSignature, sizeof kSignature) != 0) {
        return false;
    }
    std::size_t offset = sizeof kSignature;
    Chunk chunk;
    Header header;
    if (!readChunk(file, size, offset, chunk) || !readHeader(chunk, header)) {
        return false;
    }
    Ancillaries ancillaries;
    while (true) {
        if (!readChunk(file, size, offset, chunk)) {
            return false;
        }
        if (chunk.type == chunkType("IDAT")) {
            break;
        }
        if (!ancillaries.accept(chunk)) {
            return false;
        }
    }

    // The run of IDATs, then IEND ending the file.
    const std::uint64_t limit = idatLimit(header);
    std::vector<Chunk> idats;
    while (chunk.type == chunkType("IDAT")) {
        if (chunk.length > limit) {
            return false;
        }
        idats.push_back(chunk);
        if (!readChunk(file, size, offset, chunk)) {
            return false;
        }
    }
    if (chunk.type != chunkType("IEND") || chunk.length != 0 || offset != size) {
        return false;
    }
    // The stream: the IDATs' data moved together where the first one starts,
    // over the chunks' headers and CRCs, which have been checked.
    std::uint8_t* stream = idats[0].data;
    std::size_t streamSize = 0;
    for (const Chunk& idat : idats) {
        std::memmove(stream + streamSize, idat.data, idat.length);
        streamSize += idat.length;
    }

    const Rows rows((std::size_t{header.width} * header.channels + 1) * header.height);
    if (!inflateRows(stream, streamSize, rows) || !unfilterRows(rows, header)) {
        return false;
    }
    toBgr(rows, header, image);
    return true;
}

}  // namespace

bool decodePng(std::vector<std::uint8_t>& file, cv::Mat& image) {
    try {
        return decodeChecked(file.data(), file.size(), image);
    } catch (const std::exception&) {
        // Out of memory: cv::imread then tries with its own buffers.
        return false;
    }
}

}  // namespace quenlar
