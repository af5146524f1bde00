// The fast JPEG decoder against cv::imread on a table of encodings made here,
// by OpenCV's encoder and by libjpeg directly: for every file, loading the
// photograph gives imread's pixels byte for byte (or fails where imread
// fails), the fast decoder, where it decodes at all, gives them too, and it
// takes the forms it is for (EXIF-tagged ones turned as imread turns them)
// and leaves the others (grey, CMYK, YCCK, RGB, files cut short, sizes past
// imread's limits) to imread.
#include "jpeg_decode.h"
#include "load_photograph.h"
#include "named_case.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

using testing_support::CaseName;
using testing_support::NamedCase;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

using Bytes = std::vector<unsigned char>;

// A colourful frame whose chroma changes from pixel to pixel and across the
// frame, so that subsampling, upsampling and the colour conversion all show.
cv::Mat colourFrame(cv::Size size, unsigned seed = 7) {
    cv::Mat frame(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / std::max(1, size.width - 1)),
                                                  static_cast<uchar>(y * 255 / std::max(1, size.height - 1)),
                                                  static_cast<uchar>((x * 7 + y * 3) % 256));
        }
    }
    cv::Mat grain(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 48);
    cv::add(frame, grain, frame);
    cv::circle(frame, cv::Point(size.width / 2, size.height / 2), std::min(size.width, size.height) / 3,
               cv::Scalar(230, 40, 200), cv::FILLED, cv::LINE_AA);
    return frame;
}

Bytes encodeByOpenCv(const cv::Mat& image, const std::vector<int>& params = {}) {
    Bytes bytes;
    EXPECT_TRUE(cv::imencode(".jpg", image, bytes, params));
    return bytes;
}

// What libjpeg is asked to write, beyond its defaults, set a step at a time:
// Encoding().sampledAs(2, 1, 1, 1, 1, 1).progressive().
struct Encoding {
    J_COLOR_SPACE stored = JCS_YCbCr;                // the file's colour space
    std::vector<int> sampling = {2, 2, 1, 1, 1, 1};  // h and v of each component
    int quality = 90;
    bool progressiveScans = false;
    bool arithmetic = false;
    int restartRows = 0;
    std::optional<bool> adobeMarker;  // libjpeg's choice for the colour space when not set
    std::optional<bool> jfifMarker;

    Encoding sampledAs(int yh, int yv, int cbh, int cbv, int crh, int crv) const {
        return with([&](Encoding& e) { e.sampling = {yh, yv, cbh, cbv, crh, crv}; });
    }
    Encoding storedAs(J_COLOR_SPACE space) const {
        return with([&](Encoding& e) { e.stored = space; });
    }
    Encoding progressive() const {
        return with([](Encoding& e) { e.progressiveScans = true; });
    }
    Encoding arithmeticCoded() const {
        return with([](Encoding& e) { e.arithmetic = true; });
    }
    Encoding restartEveryRow() const {
        return with([](Encoding& e) { e.restartRows = 1; });
    }
    Encoding markers(bool adobe, bool jfif) const {
        return with([&](Encoding& e) {
            e.adobeMarker = adobe;
            e.jfifMarker = jfif;
        });
    }

private:
    template <typename Change>
    Encoding with(Change change) const {
        Encoding changed = *this;
        change(changed);
        return changed;
    }
};

// `image` (BGR, grey, or CMYK in four channels) written by libjpeg as `how` says.
Bytes encodeByLibjpeg(const cv::Mat& image, const Encoding& how) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(image.cols);
    cinfo.image_height = static_cast<JDIMENSION>(image.rows);
    cinfo.input_components = image.channels();
    cinfo.in_color_space = image.channels() == 1 ? JCS_GRAYSCALE : image.channels() == 3 ? JCS_EXT_BGR : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, how.stored);
    jpeg_set_quality(&cinfo, how.quality, TRUE);
    for (int c = 0; c < cinfo.num_components && 2 * c + 1 < static_cast<int>(how.sampling.size()); ++c) {
        cinfo.comp_info[c].h_samp_factor = how.sampling[2 * c];
        cinfo.comp_info[c].v_samp_factor = how.sampling[2 * c + 1];
    }
    if (how.progressiveScans) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = how.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = how.restartRows;
    if (how.adobeMarker) cinfo.write_Adobe_marker = *how.adobeMarker ? TRUE : FALSE;
    if (how.jfifMarker) cinfo.write_JFIF_header = *how.jfifMarker ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.ptr<unsigned char>(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

cv::Mat cmykOf(const cv::Mat& bgr) {
    cv::Mat cmyk(bgr.size(), CV_8UC4);
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            const uchar k = static_cast<uchar>(255 - std::max({p[0], p[1], p[2]}) / 2);
            cmyk.at<cv::Vec4b>(y, x) = cv::Vec4b(255 - p[2], 255 - p[1], 255 - p[0], k);
        }
    }
    return cmyk;
}

// `bytes` with an APP1 segment holding `payload` right after the SOI marker.
Bytes withApp1(Bytes bytes, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes segment = {0xFF, 0xE1, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length & 0xFF)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    return bytes;
}

// An EXIF block whose first directory holds one entry: the orientation
// `orientation`, a SHORT, in Intel (II) or Motorola (MM) byte order.
Bytes exifOrientation(int orientation, bool motorola = false) {
    const auto o = static_cast<unsigned char>(orientation);
    if (motorola) {
        return {'E', 'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                1,   0x12, 0,   3,   0, 0, 0,   1,   0, o,  0, 0, 0, 0, 0, 0};
    }
    return {'E',  'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
            0x12, 1,   3,   0,   1, 0, 0,   0,   o,  0, 0, 0, 0, 0, 0, 0};
}

Bytes xmpPacket() {
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes payload(xmp.begin(), xmp.end());
    payload.push_back(0);
    return payload;
}

// `bytes` with the frame's height and width in its SOF0 segment replaced.
Bytes withFrameSize(Bytes bytes, unsigned width, unsigned height) {
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<unsigned char>(height >> 8);
            bytes[i + 6] = static_cast<unsigned char>(height);
            bytes[i + 7] = static_cast<unsigned char>(width >> 8);
            bytes[i + 8] = static_cast<unsigned char>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no SOF0 segment";
    return bytes;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Writes `bytes` into a file and holds both loadPhotograph and the fast
// decoder to cv::imread of that file; returns whether the fast decoder took it.
bool matchesImread(const Bytes& bytes) {
    ScratchFolder folder(false);
    const std::string path = folder.file("photograph.jpg");
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    cv::Mat expected;
    try {
        expected = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {  // a size past imread's limits
    }
    EXPECT_TRUE(samePixels(quenlar::loadPhotograph(path), expected)) << "loadPhotograph differs from imread";
    const std::optional<cv::Mat> decoded = quenlar::decodeJpeg(bytes.data(), bytes.size());
    if (decoded) {
        EXPECT_FALSE(expected.empty()) << "decoded where imread fails";
        EXPECT_TRUE(decoded->isContinuous());
        EXPECT_TRUE(samePixels(*decoded, expected)) << "decoded pixels differ from imread's";
    }
    return decoded.has_value();
}

struct EncodingCase : NamedCase {
    std::function<Bytes()> encode;
    bool fast;  // whether the fast decoder takes the file
};

const cv::Mat& frame() {
    static const cv::Mat drawn = colourFrame(cv::Size(203, 117));
    return drawn;
}

Bytes libjpeg(const Encoding& how) { return encodeByLibjpeg(frame(), how); }

// The frame encoded by OpenCV with the encoder parameters `params`.
template <typename... Parameters>
Bytes opencvWith(Parameters... params) {
    return encodeByOpenCv(frame(), {params...});
}

Bytes greyByOpenCv() {
    cv::Mat grey;
    cv::cvtColor(frame(), grey, cv::COLOR_BGR2GRAY);
    return encodeByOpenCv(grey);
}

Bytes withBytesAfterTheEnd(Bytes bytes) {
    bytes.insert(bytes.end(), {0x00, 0x12, 0xFF, 0xD8, 0xFF, 0xE0});
    return bytes;
}

const EncodingCase encodings[] = {
    {{"opencv_defaults"}, [] { return encodeByOpenCv(frame()); }, true},
    {{"opencv_quality_10"}, [] { return opencvWith(cv::IMWRITE_JPEG_QUALITY, 10); }, true},
    {{"opencv_quality_100"}, [] { return opencvWith(cv::IMWRITE_JPEG_QUALITY, 100); }, true},
    {{"opencv_progressive"}, [] { return opencvWith(cv::IMWRITE_JPEG_PROGRESSIVE, 1); }, true},
    {{"opencv_progressive_optimized"},
     [] { return opencvWith(cv::IMWRITE_JPEG_PROGRESSIVE, 1, cv::IMWRITE_JPEG_OPTIMIZE, 1); },
     true},
    {{"opencv_restart_every_3_mcus"}, [] { return opencvWith(cv::IMWRITE_JPEG_RST_INTERVAL, 3); }, true},
    {{"opencv_luma_and_chroma_quality"},
     [] { return opencvWith(cv::IMWRITE_JPEG_LUMA_QUALITY, 80, cv::IMWRITE_JPEG_CHROMA_QUALITY, 20); },
     true},
    {{"opencv_1x1"}, [] { return encodeByOpenCv(colourFrame(cv::Size(1, 1))); }, true},
    {{"opencv_7x5"}, [] { return encodeByOpenCv(colourFrame(cv::Size(7, 5))); }, true},
    {{"opencv_one_row"}, [] { return encodeByOpenCv(colourFrame(cv::Size(301, 1))); }, true},
    {{"opencv_one_column"}, [] { return encodeByOpenCv(colourFrame(cv::Size(1, 301))); }, true},
    {{"opencv_large"}, [] { return encodeByOpenCv(colourFrame(cv::Size(1283, 967))); }, true},
    {{"sampling_444"}, [] { return libjpeg(Encoding().sampledAs(1, 1, 1, 1, 1, 1)); }, true},
    {{"sampling_422"}, [] { return libjpeg(Encoding().sampledAs(2, 1, 1, 1, 1, 1)); }, true},
    {{"sampling_440"}, [] { return libjpeg(Encoding().sampledAs(1, 2, 1, 1, 1, 1)); }, true},
    {{"sampling_420"}, [] { return libjpeg(Encoding().sampledAs(2, 2, 1, 1, 1, 1)); }, true},
    {{"sampling_411"}, [] { return libjpeg(Encoding().sampledAs(4, 1, 1, 1, 1, 1)); }, true},
    {{"sampling_chroma_finer_than_luma"}, [] { return libjpeg(Encoding().sampledAs(1, 1, 2, 2, 1, 1)); }, true},
    {{"sampling_422_progressive"}, [] { return libjpeg(Encoding().sampledAs(2, 1, 1, 1, 1, 1).progressive()); }, true},
    {{"sampling_444_restart_each_row"},
     [] { return libjpeg(Encoding().sampledAs(1, 1, 1, 1, 1, 1).restartEveryRow()); },
     true},
    {{"arithmetic_coding"}, [] { return libjpeg(Encoding().arithmeticCoded()); }, true},
    {{"arithmetic_progressive"}, [] { return libjpeg(Encoding().arithmeticCoded().progressive()); }, true},
    {{"adobe_marker_ycbcr"}, [] { return libjpeg(Encoding().markers(true, false)); }, true},
    {{"no_jfif_marker"}, [] { return libjpeg(Encoding().markers(false, false)); }, true},
    {{"bytes_after_the_end"}, [] { return withBytesAfterTheEnd(encodeByOpenCv(frame())); }, true},
    {{"grey"}, greyByOpenCv, false},
    // libjpeg's own choice for RGB: an Adobe marker of transform 0, no JFIF.
    {{"rgb_adobe"}, [] { return libjpeg(Encoding().storedAs(JCS_RGB).sampledAs(1, 1, 1, 1, 1, 1)); }, false},
    // A JFIF marker says YCbCr, whatever the component ids say.
    {{"rgb_ids_beside_jfif_marker"},
     [] { return libjpeg(Encoding().storedAs(JCS_RGB).sampledAs(1, 1, 1, 1, 1, 1).markers(false, true)); },
     true},
    {{"cmyk_adobe"}, [] { return encodeByLibjpeg(cmykOf(frame()), Encoding().storedAs(JCS_CMYK)); }, false},
    {{"ycck_adobe"}, [] { return encodeByLibjpeg(cmykOf(frame()), Encoding().storedAs(JCS_YCCK)); }, false},
    {{"width_past_the_pixel_limit"}, [] { return withFrameSize(encodeByOpenCv(frame()), 65000, 20000); }, false},
};

class JpegEncodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(JpegEncodings, GiveImreadsPixels) {
    const Bytes bytes = GetParam().encode();
    EXPECT_EQ(matchesImread(bytes), GetParam().fast);
}

INSTANTIATE_TEST_SUITE_P(Table, JpegEncodings, testing::ValuesIn(encodings), CaseName());

// OpenCV reads the EXIF orientation from the first APP1 segment alone, and
// imread turns the image by it; the fast decoder turns it the same way, in
// either byte order, and leaves it as it is where imread does: no
// orientation, one out of range, a block cut short, XMP in the first segment.
TEST(JpegExif, TurnedAsImreadTurnsIt) {
    const cv::Mat upright = colourFrame(cv::Size(37, 21));
    const Bytes plain = encodeByOpenCv(upright);
    struct Tagging {
        std::string name;
        std::vector<Bytes> segments;
        bool transposed;
    };
    std::vector<Tagging> taggings;
    for (int orientation = 0; orientation <= 9; ++orientation) {
        for (const bool motorola : {false, true}) {
            taggings.push_back({"orientation " + std::to_string(orientation) + (motorola ? " MM" : " II"),
                                {exifOrientation(orientation, motorola)},
                                orientation >= 5 && orientation <= 8});
        }
    }
    const Bytes six = exifOrientation(6);
    taggings.push_back({"no entries", {{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}}, false});
    taggings.push_back({"cut short", {Bytes(six.begin(), six.begin() + 20)}, false});
    taggings.push_back({"xmp alone", {xmpPacket()}, false});
    taggings.push_back({"xmp before exif", {six, xmpPacket()}, false});  // inserted in turn after SOI
    taggings.push_back({"exif before xmp", {xmpPacket(), six}, true});
    for (const Tagging& tagging : taggings) {
        SCOPED_TRACE(tagging.name);
        Bytes bytes = plain;
        for (const Bytes& segment : tagging.segments) bytes = withApp1(bytes, segment);
        EXPECT_TRUE(matchesImread(bytes));
        const cv::Mat decoded = quenlar::decodeJpeg(bytes.data(), bytes.size()).value_or(cv::Mat());
        EXPECT_EQ(decoded.size(), tagging.transposed ? cv::Size(21, 37) : cv::Size(37, 21));
    }
}

// A file cut short anywhere, in the headers, inside any scan or just before
// the end marker's last byte, makes libjpeg warn or fail: it goes to imread,
// which gives its grey-filled image or nothing.
TEST(JpegCutShort, EveryCutGoesToImread) {
    for (const auto& [name, whole] :
         {std::pair{"baseline", encodeByOpenCv(frame())}, std::pair{"progressive", libjpeg(Encoding().progressive())},
          std::pair{"restarts", encodeByOpenCv(frame(), {cv::IMWRITE_JPEG_RST_INTERVAL, 2})}}) {
        std::vector<std::size_t> cuts = {1, 2, 3, 4, whole.size() - 2, whole.size() - 1};
        for (std::size_t cut = 5; cut < whole.size(); cut += whole.size() / 37) cuts.push_back(cut);
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
            EXPECT_FALSE(matchesImread(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))));
        }
    }
}

// Damaged data in the headers or the scans: whatever libjpeg makes of it, with
// or without a warning, loading gives imread's result.
TEST(JpegDamaged, OverwrittenBytesGiveImreadsResult) {
    const Bytes whole = encodeByOpenCv(frame(), {cv::IMWRITE_JPEG_RST_INTERVAL, 4});
    cv::RNG rng(11);
    for (int round = 0; round < 60; ++round) {
        Bytes damaged = whole;
        const int count = 1 + round % 4;
        for (int i = 0; i < count; ++i) {
            damaged[static_cast<std::size_t>(rng.uniform(2, static_cast<int>(whole.size())))] =
                static_cast<unsigned char>(rng.uniform(0, 256));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        matchesImread(damaged);
    }
}

// With one of imread's size limits set in the environment, every size is left
// to imread, which reads the limits itself.
TEST(JpegLimits, SetLimitLeavesEverySizeToImread) {
    const Bytes bytes = encodeByOpenCv(frame());
    ASSERT_TRUE(quenlar::decodeJpeg(bytes.data(), bytes.size()));
    setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "100000000", 1);
    EXPECT_FALSE(matchesImread(bytes));
    unsetenv("OPENCV_IO_MAX_IMAGE_PIXELS");
}

// Files that are no JPEG at all, or no file: the fast decoder declines and
// loading gives what imread gives.
TEST(JpegSignature, OtherFilesAndNoFileGoToImread) {
    Bytes pngBytes;
    ASSERT_TRUE(cv::imencode(".png", frame(), pngBytes));
    EXPECT_FALSE(matchesImread(pngBytes));
    EXPECT_FALSE(matchesImread(Bytes{0xFF, 0xD8}));
    EXPECT_FALSE(matchesImread(Bytes{}));
    EXPECT_TRUE(quenlar::loadPhotograph("no such folder/no such file.jpg").empty());
}

}  // namespace
