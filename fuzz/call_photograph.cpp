#include "call_photograph.h"

#include "fuzz_support.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace fuzz {
namespace {

constexpr int grainTile = 256;

void save(const char* path, const cv::Mat& image, const std::vector<int>& parameters = {}) {
    if (!cv::imwrite(path, image, parameters)) fail(std::string("cannot write ") + path);
}

void writeBytes(const char* path, const char* bytes, std::size_t count) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes, static_cast<std::streamsize>(count));
    if (!file) fail(std::string("cannot write ") + path);
}

std::uint32_t crc32(const unsigned char* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

cv::Mat grey(const cv::Mat& colour) {
    cv::Mat result;
    cv::cvtColor(colour, result, cv::COLOR_BGR2GRAY);
    return result;
}

}  // namespace

cv::Mat drawPhotograph(const CallInput& input) {
    const cv::Size size(input.width, input.height);
    // Every level is grey, so the frame is drawn in one channel and copied into
    // three at the end; in 16-bit signed, so that the grain can push levels past
    // 0 and 255 before the conversion clamps them. The buffers stay from one
    // input to the next: under AddressSanitizer every fresh large block costs
    // its pages' faults.
    static cv::Mat frame;
    static cv::Mat grey;
    frame.create(size, CV_16SC1);
    frame.setTo(cv::Scalar::all(input.background));
    const cv::Point middle(input.width / 2, input.height / 2);
    for (const Disc& disc : input.discs) {
        cv::circle(frame, middle + cv::Point(disc.dx, disc.dy), disc.radius, cv::Scalar::all(disc.level), cv::FILLED,
                   cv::LINE_AA);
    }
    if (input.noise > 0) {
        // A tile of grain repeated over the frame: a tenth of the cost of
        // drawing every pixel's own, and still grain to the circle search.
        static cv::Mat tile;
        tile.create(grainTile, grainTile, CV_16SC1);
        cv::RNG rng(input.noiseSeed);
        rng.fill(tile, cv::RNG::NORMAL, 0, input.noise / 10.0);
        for (int y = 0; y < size.height; y += grainTile) {
            for (int x = 0; x < size.width; x += grainTile) {
                const cv::Rect area = cv::Rect(x, y, grainTile, grainTile) & cv::Rect(cv::Point(), size);
                cv::Mat part = frame(area);
                part += tile(cv::Rect(cv::Point(), area.size()));
            }
        }
    }
    frame.convertTo(grey, CV_8U);
    if (input.blur > 0) {
        cv::GaussianBlur(grey, grey, cv::Size(0, 0), input.blur / 8.0);
    }
    static cv::Mat photograph;
    cv::cvtColor(grey, photograph, cv::COLOR_GRAY2BGR);
    return photograph;
}

void placePhotograph(const CallInput& input) {
    const char* path = photographPathOf(input.file);
    // Grain does not compress: stored PNG and TIFF take a tenth of the time that
    // compressed ones take, and decode the same.
    const std::vector<int> png = {cv::IMWRITE_PNG_COMPRESSION, 0};
    switch (input.file) {
        case PhotographFile::png: save(path, drawPhotograph(input), png); break;
        case PhotographFile::jpeg: save(path, drawPhotograph(input), {cv::IMWRITE_JPEG_QUALITY, input.quality}); break;
        case PhotographFile::bmp:
        case PhotographFile::ppm: save(path, drawPhotograph(input)); break;
        case PhotographFile::tiff: save(path, drawPhotograph(input), {cv::IMWRITE_TIFF_COMPRESSION, 1}); break;
        case PhotographFile::webp: save(path, drawPhotograph(input), {cv::IMWRITE_WEBP_QUALITY, input.quality}); break;
        case PhotographFile::greyPng: save(path, grey(drawPhotograph(input)), png); break;
        case PhotographFile::deepGreyPng: {
            cv::Mat deep;
            grey(drawPhotograph(input)).convertTo(deep, CV_16U, 257);
            save(path, deep, png);
            break;
        }
        case PhotographFile::alphaPng: {
            cv::Mat withAlpha;
            cv::cvtColor(drawPhotograph(input), withAlpha, cv::COLOR_BGR2BGRA);
            save(path, withAlpha, png);
            break;
        }
        case PhotographFile::truncatedPng: {
            std::vector<unsigned char> bytes;
            cv::imencode(".png", drawPhotograph(input), bytes, png);
            writeBytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
            break;
        }
        case PhotographFile::oversizedPng: {
            // A small PNG whose header (IHDR, CRC made good) claims 70000 x 70000
            // pixels: OpenCV refuses the size after reading the header.
            std::vector<unsigned char> bytes;
            cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(input.background)), bytes);
            unsigned char* ihdr = bytes.data() + 8;  // after the signature: length, "IHDR", data
            putBigEndian(ihdr + 8, 70000);
            putBigEndian(ihdr + 12, 70000);
            putBigEndian(ihdr + 8 + 13, crc32(ihdr + 4, 4 + 13));
            writeBytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            break;
        }
        case PhotographFile::emptyFile: writeBytes(path, "", 0); break;
        case PhotographFile::textFile: {
            const char text[] = "not a photograph\n";
            writeBytes(path, text, sizeof text - 1);
            break;
        }
        case PhotographFile::missingFile: ::unlink(path); break;
        case PhotographFile::folder: ::mkdir(path, 0755); break;
        case PhotographFile::emptyPath:
        case PhotographFile::nullPath: break;
    }
}

}  // namespace fuzz
