// Hostile inputs through the exports bound by name, as a host that checks
// nothing would pass them: broken, odd and oversized photograph files, odd and
// overlong paths, null pointers, extreme integers and odd captions. Each row
// names the record the call must return and every file it must write, and the
// call must write (or change) nothing else. Where a row's input must behave as
// an ordinary one (a 16-bit PNG, a null caption), the same export is also run on
// the ordinary input in a folder of its own, and the files must hold the same
// pixels.
#include "photographs.h"
#include "quenlar_library.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using testing_support::expectedRecordBytes;
using testing_support::readFile;
using testing_support::RecordBytes;
using testing_support::recordBytesOf;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

// --- the calls ---------------------------------------------------------------

using Text = std::optional<std::string>;  // std::nullopt is passed as a null pointer

const char* pointerTo(const Text& text) { return text ? text->c_str() : nullptr; }

enum class Export { findcircles, getscore, getStruct1 };

// The arguments of all three exports; each export reads the ones it has.
struct Arguments {
    Text imagePath = std::string("photo.png");
    Text outputPath;
    Text framePath = std::string("frame.png");
    std::int32_t saveFrame = 0;
    Text caption1 = std::string("first");
    Text caption2 = std::string("second");
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
    std::int32_t halfSize = 500;
    std::int32_t captionNumber = 7;
};

Arguments ordinaryArguments(Export which) {
    Arguments arguments;
    arguments.outputPath = which == Export::findcircles ? "closeup.png"
                           : which == Export::getscore  ? "score.png"
                                                        : "overlay.png";
    return arguments;
}

// The record bytes of the call; getStruct1 returns none, so all zero.
RecordBytes callExport(Export which, const Arguments& a) {
    const auto& library = testing_support::quenlar();
    switch (which) {
        case Export::findcircles:
            return recordBytesOf([&] {
                return library.findcircles(pointerTo(a.imagePath), nullptr, nullptr, pointerTo(a.outputPath),
                                           pointerTo(a.framePath), a.saveFrame, pointerTo(a.caption1),
                                           pointerTo(a.caption2), a.cropX, a.cropY, a.halfSize);
            });
        case Export::getscore:
            return recordBytesOf([&] {
                return library.getscore(pointerTo(a.imagePath), nullptr, nullptr, pointerTo(a.outputPath),
                                        a.captionNumber, a.cropX, a.cropY);
            });
        case Export::getStruct1:
            library.getStruct1(pointerTo(a.imagePath), pointerTo(a.outputPath));
            return RecordBytes{};
    }
    return RecordBytes{};
}

std::int32_t radiusOf(const RecordBytes& record) {
    std::int32_t radius;
    std::memcpy(&radius, record.data() + 24, sizeof radius);
    return radius;
}

std::int32_t statusOf(const RecordBytes& record) {
    std::int32_t status;
    std::memcpy(&status, record.data(), sizeof status);
    return status;
}

// --- the photographs and the hostile files -------------------------------------

// Grey in all three channels, so that a one-channel 16-bit copy holds the same
// picture.
cv::Mat greyPhotograph(const cv::Mat& colour) {
    cv::Mat grey;
    cv::Mat threeChannels;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, threeChannels, cv::COLOR_GRAY2BGR);
    return threeChannels;
}

// The photograph each export is given: a disc of radius 600 that findcircles and
// getscore accept at once, and for getStruct1 one of radius 420 that it finds.
const cv::Mat& photographFor(Export which) {
    static const cv::Mat large = greyPhotograph(testing_support::oneDiscPhotograph());
    static const cv::Mat small =
        greyPhotograph(testing_support::drawPhotograph({1000, 1000}, {{{500, 500}, 420, 230}}));
    return which == Export::getStruct1 ? small : large;
}

std::vector<unsigned char> encoded(const char* extension, const cv::Mat& image,
                                   const std::vector<int>& parameters = {}) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes, parameters));
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::size_t count) {
    writeFile(path, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)));
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// Each writes the input file at `path` and returns the photograph the file must
// read as; an empty image when it must count as unreadable.
using Input = cv::Mat (*)(const cv::Mat& photograph, const std::string& path);

cv::Mat plainPng(const cv::Mat& photograph, const std::string& path) {
    saveImage(path, photograph);
    return photograph;
}

cv::Mat noFile(const cv::Mat&, const std::string&) { return cv::Mat(); }

cv::Mat zeroByteFile(const cv::Mat&, const std::string& path) {
    writeFile(path, "");
    return cv::Mat();
}

cv::Mat truncatedPng(const cv::Mat& photograph, const std::string& path) {
    const std::vector<unsigned char> png = encoded(".png", photograph);
    writeBytes(path, png, png.size() / 2);
    return cv::Mat();
}

cv::Mat jpegCutInItsHeader(const cv::Mat& photograph, const std::string& path) {
    writeBytes(path, encoded(".jpg", photograph), 100);
    return cv::Mat();
}

// The photograph over a noisy band half its height, cut at 85 % of its bytes:
// the cut falls in the band, the decoder gives a full-size picture whose last
// rows it invents, and the disc stays whole. The call must treat it exactly as
// those decoded pixels.
cv::Mat jpegCutInItsScan(const cv::Mat& photograph, const std::string& path) {
    const cv::Mat band =
        greyPhotograph(testing_support::drawPhotograph({photograph.cols, photograph.rows / 2}, {}, 20, 6.0, 7));
    cv::Mat tall;
    cv::vconcat(photograph, band, tall);
    const std::vector<unsigned char> jpeg = encoded(".jpg", tall, {cv::IMWRITE_JPEG_QUALITY, 95});
    writeBytes(path, jpeg, jpeg.size() * 85 / 100);
    const cv::Mat decoded = cv::imread(path, cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.size(), tall.size()) << "the cut JPEG no longer decodes to a full picture";
    return decoded;
}

cv::Mat textWithImageExtension(const cv::Mat&, const std::string& path) {
    writeFile(path, "This is not a photograph, whatever its name says.\n");
    return cv::Mat();
}

cv::Mat folderInstead(const cv::Mat&, const std::string& path) {
    std::filesystem::create_directory(path);
    return cv::Mat();
}

// A well-formed PNG head (signature, IHDR with a correct CRC, a first IDAT)
// claiming 70000 x 70000 colour pixels. OpenCV's imread refuses the size with an
// error before it allocates anything.
cv::Mat headerClaims70000Square(const cv::Mat&, const std::string& path) {
    EXPECT_EQ(crc32("IEND"), 0xAE426082u);
    const std::string header =
        bigEndian32(70000) + bigEndian32(70000) + std::string("\x08\x02\x00\x00\x00", 5);  // 8 bit, RGB
    const std::string zlibStream("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    writeFile(path, std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStream) +
                        pngChunk("IEND", ""));
    EXPECT_THROW(cv::imread(path, cv::IMREAD_COLOR), cv::Exception);
    return cv::Mat();
}

cv::Mat onePixel(const cv::Mat&, const std::string& path) {
    const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(40, 160, 220));
    saveImage(path, pixel);
    return pixel;
}

cv::Mat sixteenBitGreyPng(const cv::Mat& photograph, const std::string& path) {
    cv::Mat grey;
    cv::extractChannel(photograph, grey, 0);
    cv::Mat deep;
    grey.convertTo(deep, CV_16U, 257);  // v * 257: the high byte is v again
    saveImage(path, deep);
    return photograph;
}

cv::Mat withAlpha(const cv::Mat& photograph, int depth) {
    cv::Mat bgra;
    cv::cvtColor(photograph, bgra, cv::COLOR_BGR2BGRA);
    std::vector<cv::Mat> planes;
    cv::split(bgra, planes);
    cv::Mat ramp(photograph.size(), CV_8U);
    for (int row = 0; row < ramp.rows; ++row) ramp.row(row).setTo(row % 256);
    planes[3] = ramp;  // alpha varies, so that blending with it would show
    cv::merge(planes, bgra);
    if (depth == CV_16U) bgra.convertTo(bgra, CV_16U, 257);
    return bgra;
}

cv::Mat rgbaPng(const cv::Mat& photograph, const std::string& path) {
    saveImage(path, withAlpha(photograph, CV_8U));
    return photograph;
}

cv::Mat sixteenBitRgbaPng(const cv::Mat& photograph, const std::string& path) {
    saveImage(path, withAlpha(photograph, CV_16U));
    return photograph;
}

std::string longerThan4096(const std::string& leaf) {
    std::string path;
    while (path.size() <= 4096) path += "deep-folder/";
    return path + leaf;
}

// --- the rows ------------------------------------------------------------------

enum class Record {
    initial,             // -1, -1.0, -1: nothing accepted
    acceptedThenFailed,  // -1, -1.0 and the accepted radius (findcircles)
    success,             // the record of the same call on the ordinary photograph
    none,                // getStruct1 returns nothing
};

enum Writes : unsigned {
    nothing = 0,
    output = 1,   // at outputPath
    frame = 2,    // at framePath
    logLine = 4,  // "D:/1.log" holding framePath (empty for null) and a newline
};

using Adjust = void (*)(Arguments&);

struct HostileCase {
    std::string name;
    Export call;
    Input input;     // writes the photograph file at imagePath
    Adjust hostile;  // the row's arguments, from the ordinary ones
    Record record;
    unsigned writes;
    // When set, the files written hold the same pixels as those of the same
    // export run on the ordinary photograph with the ordinary arguments changed
    // by this function.
    Adjust samePixelsAs;
};

std::ostream& operator<<(std::ostream& os, const HostileCase& row) { return os << row.name; }

void keep(Arguments&) {}
void saveTheFrame(Arguments& a) { a.saveFrame = 1; }

struct PerExport {
    Record record;
    unsigned writes;
};

// Rows for a hostile photograph file, run through each of the three exports.
void addPhotographRows(std::vector<HostileCase>& rows, const char* name, Input input, Adjust hostile,
                       PerExport findcircles, PerExport getscore, PerExport getStruct1, Adjust samePixelsAs) {
    rows.push_back({std::string("findcircles_") + name, Export::findcircles, input, hostile, findcircles.record,
                    findcircles.writes, samePixelsAs});
    rows.push_back({std::string("getscore_") + name, Export::getscore, input, hostile, getscore.record, getscore.writes,
                    samePixelsAs});
    rows.push_back({std::string("getStruct1_") + name, Export::getStruct1, input, hostile, getStruct1.record,
                    getStruct1.writes, samePixelsAs});
}

std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> rows;

    // Unreadable: an empty photograph. With margins 0 findcircles fails at its
    // grey conversion: one log line and no frame (there is none to save).
    const PerExport unreadable[] = {{Record::initial, logLine}, {Record::initial, nothing}, {Record::none, nothing}};
    // Read as the ordinary photograph: the ordinary outcome and files.
    const PerExport ordinary[] = {{Record::success, output}, {Record::success, output}, {Record::none, output}};
    auto addUnreadable = [&](const char* name, Input input, Adjust hostile) {
        addPhotographRows(rows, name, input, hostile, unreadable[0], unreadable[1], unreadable[2], nullptr);
    };
    auto addOrdinary = [&](const char* name, Input input, Adjust hostile) {
        addPhotographRows(rows, name, input, hostile, ordinary[0], ordinary[1], ordinary[2], keep);
    };

    addUnreadable("zeroByteFile", zeroByteFile, keep);
    addUnreadable("truncatedPng", truncatedPng, keep);
    addUnreadable("jpegCutInItsHeader", jpegCutInItsHeader, [](Arguments& a) { a.imagePath = "photo.jpg"; });
    addUnreadable("textFileWithImageExtension", textWithImageExtension,
                  [](Arguments& a) { a.imagePath = "photo.jpg"; });
    addUnreadable("folderAsPhotographPath", folderInstead, keep);
    addUnreadable("nullImagePath", noFile, [](Arguments& a) { a.imagePath.reset(); });
    addUnreadable("imagePathLongerThan4096", noFile, [](Arguments& a) { a.imagePath = longerThan4096("photo.png"); });
    // OpenCV refuses the size while decoding; the load then gives an empty
    // photograph, as for any file it cannot read.
    addUnreadable("headerClaims70000x70000", headerClaims70000Square, keep);
    // One pixel: no circle, so findcircles saves the (one-pixel) frame and
    // getStruct1 writes the photograph back unmarked.
    addPhotographRows(rows, "onePixelPhotograph", onePixel, keep, {Record::initial, frame}, {Record::initial, nothing},
                      {Record::none, output}, keep);
    addOrdinary("jpegCutInItsScan", jpegCutInItsScan, [](Arguments& a) { a.imagePath = "photo.jpg"; });
    addOrdinary("sixteenBitGreyPng", sixteenBitGreyPng, keep);
    addOrdinary("rgbaPng", rgbaPng, keep);
    addOrdinary("sixteenBitRgbaPng", sixteenBitRgbaPng, keep);
    addOrdinary("nonAsciiPaths", plainPng, [](Arguments& a) {
        a.imagePath = "fot\xc3\xb3-\xff\xfe.png";  // UTF-8 and bytes that are no UTF-8
        a.outputPath = "\xd0\xb2\xd1\x8b\xd1\x85\xd0\xbe\xd0\xb4-\x80.png";
    });

    const auto fc = Export::findcircles;
    const auto gs = Export::getscore;
    const auto g1 = Export::getStruct1;
    const Record accepted = Record::acceptedThenFailed;
    rows.insert(
        rows.end(),
        {
            // findcircles: paths.
            {"findcircles_nonAsciiFramePath", fc, plainPng,
             [](Arguments& a) {
                 a.framePath = "k\xc3\xa4"
                               "der-\xc3\x28.png";
                 a.saveFrame = 1;
             },
             Record::success, output | frame, saveTheFrame},
            {"findcircles_outputPathLongerThan4096", fc, plainPng,
             [](Arguments& a) { a.outputPath = longerThan4096("closeup.png"); }, accepted, frame | logLine,
             saveTheFrame},
            {"findcircles_framePathLongerThan4096IsLoggedWhole", fc, plainPng,
             [](Arguments& a) {
                 a.outputPath = "closeup.unknown";
                 a.framePath = longerThan4096("frame.png");
             },
             accepted, logLine, nullptr},
            {"findcircles_framePathWithNewlineIsLoggedByteForByte", fc, plainPng,
             [](Arguments& a) {
                 a.outputPath = "closeup.unknown";
                 a.framePath = "frame\nsecond.png";
             },
             accepted, frame | logLine, saveTheFrame},
            // findcircles: null pointers.
            {"findcircles_nullOutputPath", fc, plainPng, [](Arguments& a) { a.outputPath.reset(); }, accepted,
             frame | logLine, saveTheFrame},
            {"findcircles_nullFramePathWithoutCircle", fc, onePixel, [](Arguments& a) { a.framePath.reset(); },
             Record::initial, logLine, nullptr},
            {"findcircles_nullFramePathSavedOnSuccess", fc, plainPng,
             [](Arguments& a) {
                 a.framePath.reset();
                 a.saveFrame = 1;
             },
             accepted, output | logLine, keep},
            {"findcircles_nullCaptions", fc, plainPng,
             [](Arguments& a) {
                 a.caption1.reset();
                 a.caption2.reset();
             },
             Record::success, output,
             [](Arguments& a) {
                 a.caption1 = "";
                 a.caption2 = "";
             }},
            // findcircles: integers at their ends.
            {"findcircles_saveFrameIntMin", fc, plainPng, [](Arguments& a) { a.saveFrame = INT_MIN; }, Record::success,
             output, keep},
            {"findcircles_saveFrameIntMax", fc, plainPng, [](Arguments& a) { a.saveFrame = INT_MAX; }, Record::success,
             output, keep},
            {"findcircles_cropXIntMin", fc, plainPng, [](Arguments& a) { a.cropX = INT_MIN; }, Record::initial, nothing,
             nullptr},
            {"findcircles_cropXIntMax", fc, plainPng, [](Arguments& a) { a.cropX = INT_MAX; }, Record::initial, nothing,
             nullptr},
            {"findcircles_cropYIntMin", fc, plainPng, [](Arguments& a) { a.cropY = INT_MIN; }, Record::initial, nothing,
             nullptr},
            {"findcircles_cropYIntMax", fc, plainPng, [](Arguments& a) { a.cropY = INT_MAX; }, Record::initial, nothing,
             nullptr},
            {"findcircles_halfSizeIntMin", fc, plainPng, [](Arguments& a) { a.halfSize = INT_MIN; }, accepted,
             frame | logLine, saveTheFrame},
            {"findcircles_halfSizeIntMax", fc, plainPng, [](Arguments& a) { a.halfSize = INT_MAX; }, accepted,
             frame | logLine, saveTheFrame},
            // findcircles: captions.
            {"findcircles_captionsOf5000Bytes", fc, plainPng,
             [](Arguments& a) {
                 a.caption1 = std::string(5000, 'W');
                 a.caption2 = std::string(5000, '8');
             },
             Record::success, output, nullptr},
            {"findcircles_captionsWithControlBytes", fc, plainPng,
             [](Arguments& a) {
                 a.caption1 = std::string("\x01\x02\t\n\r\x1b[2J\x7f", 10);
                 a.caption2 = "\xff\xfe\x08\x0b\x0c";
             },
             Record::success, output, nullptr},

            // getscore.
            {"getscore_nullOutputPath", gs, plainPng, [](Arguments& a) { a.outputPath.reset(); }, Record::initial,
             nothing, nullptr},
            {"getscore_outputPathLongerThan4096", gs, plainPng,
             [](Arguments& a) { a.outputPath = longerThan4096("score.png"); }, Record::initial, nothing, nullptr},
            {"getscore_captionNumberIntMin", gs, plainPng, [](Arguments& a) { a.captionNumber = INT_MIN; },
             Record::success, output, nullptr},
            {"getscore_captionNumberIntMax", gs, plainPng, [](Arguments& a) { a.captionNumber = INT_MAX; },
             Record::success, output, nullptr},
            {"getscore_cropXIntMin", gs, plainPng, [](Arguments& a) { a.cropX = INT_MIN; }, Record::initial, nothing,
             nullptr},
            {"getscore_cropXIntMax", gs, plainPng, [](Arguments& a) { a.cropX = INT_MAX; }, Record::initial, nothing,
             nullptr},
            {"getscore_cropYIntMin", gs, plainPng, [](Arguments& a) { a.cropY = INT_MIN; }, Record::initial, nothing,
             nullptr},
            {"getscore_cropYIntMax", gs, plainPng, [](Arguments& a) { a.cropY = INT_MAX; }, Record::initial, nothing,
             nullptr},

            // getStruct1.
            {"getStruct1_nullOutputPath", g1, plainPng, [](Arguments& a) { a.outputPath.reset(); }, Record::none,
             nothing, nullptr},
            {"getStruct1_outputPathLongerThan4096", g1, plainPng,
             [](Arguments& a) { a.outputPath = longerThan4096("overlay.png"); }, Record::none, nothing, nullptr},
        });
    return rows;
}

// --- what a call leaves behind -------------------------------------------------

// Every entry under the working folder with its content, folders marked.
std::map<std::string, std::string> folderContents() {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        const std::string name = entry.path().lexically_relative(".").string();
        contents[name] = entry.is_directory() ? std::string("<folder>") : readFile(name);
    }
    return contents;
}

std::set<std::string> changedEntries(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
    std::set<std::string> changed;
    for (const auto& [name, content] : after) {
        const auto earlier = before.find(name);
        if (earlier == before.end() || earlier->second != content) changed.insert(name);
    }
    for (const auto& [name, content] : before) {
        if (after.count(name) == 0) changed.insert(name);
    }
    return changed;
}

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "[" + name.substr(0, 120) + "] ";
    return text;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// The same export run on the ordinary photograph, in a folder of its own.
struct Reference {
    RecordBytes record;
    cv::Mat output;
    cv::Mat frame;
};

Reference referenceRun(Export which, const cv::Mat& photograph, Adjust adjust) {
    ScratchFolder folder;
    Arguments arguments = ordinaryArguments(which);
    if (adjust != nullptr) adjust(arguments);
    arguments.imagePath = saveImage("plain.png", photograph);
    Reference reference;
    reference.record = callExport(which, arguments);
    reference.output = cv::imread(*arguments.outputPath, cv::IMREAD_UNCHANGED);
    if (which == Export::findcircles) {
        reference.frame = cv::imread(*arguments.framePath, cv::IMREAD_UNCHANGED);
    }
    return reference;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {
protected:
    ScratchFolder folder;
};

TEST_P(HostileInput, GivesItsRecordAndOnlyItsFiles) {
    const HostileCase& row = GetParam();
    Arguments arguments = ordinaryArguments(row.call);
    row.hostile(arguments);
    const cv::Mat readsAs = row.input(photographFor(row.call), arguments.imagePath.value_or(std::string()));
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the input could not be prepared";

    const bool needsReference =
        row.record == Record::success || row.record == Record::acceptedThenFailed || row.samePixelsAs != nullptr;
    Reference reference;
    if (needsReference) {
        ASSERT_FALSE(readsAs.empty());
        reference = referenceRun(row.call, readsAs, row.samePixelsAs);
        if (row.call != Export::getStruct1 && row.record != Record::initial) {
            ASSERT_EQ(statusOf(reference.record), 1) << "the ordinary call does not succeed";
        }
    }

    const auto before = folderContents();
    const RecordBytes record = callExport(row.call, arguments);
    const auto after = folderContents();

    switch (row.record) {
        case Record::initial: EXPECT_EQ(record, expectedRecordBytes(-1, -1.0, -1)); break;
        case Record::acceptedThenFailed:
            EXPECT_EQ(record, expectedRecordBytes(-1, -1.0, radiusOf(reference.record)));
            break;
        case Record::success: EXPECT_EQ(record, reference.record); break;
        case Record::none: break;
    }

    std::set<std::string> expected;
    if (row.writes & output) expected.insert(arguments.outputPath.value());
    if (row.writes & frame) expected.insert(arguments.framePath.value());
    if (row.writes & logLine) expected.insert("D:/1.log");
    const std::set<std::string> changed = changedEntries(before, after);
    EXPECT_EQ(changed, expected) << "written: " << listed(changed) << "\nexpected: " << listed(expected);

    if (row.writes & logLine) {
        EXPECT_EQ(readFile("D:/1.log"), arguments.framePath.value_or(std::string()) + "\n");
    }

    // The files written hold the pixels of the ordinary call's, or at least
    // an image of the same size and kind.
    const auto compare = [&](Writes role, const Text& path, const cv::Mat& ordinaryFile) {
        if (!(row.writes & role) || !needsReference) return;
        const cv::Mat written = cv::imread(*path, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(written.empty()) << "no image at " << path->substr(0, 120);
        ASSERT_FALSE(ordinaryFile.empty()) << "the ordinary call wrote no such file";
        if (row.samePixelsAs != nullptr) {
            EXPECT_TRUE(samePixels(written, ordinaryFile)) << path->substr(0, 120);
        } else {
            EXPECT_EQ(written.size(), ordinaryFile.size());
            EXPECT_EQ(written.type(), ordinaryFile.type());
        }
    };
    compare(output, arguments.outputPath, reference.output);
    compare(frame, arguments.framePath, reference.frame);
}

INSTANTIATE_TEST_SUITE_P(HostileInputs, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
