// The warnings column on drawn photographs of each kind: grainy ones at several
// levels, discs beyond the band accepted inside them, JPEGs and PNGs cut short
// or overwritten, and sound ones (sizes within the band, blurred, grainy up to
// a working camera's grain, off-centre). Each row's warnings are exactly the
// expected codes, the same one decode and --via-exports, and explain lists the
// same; the records and every written byte are those of the library's exports
// called directly, and nothing reaches stderr from the codecs.
#include "inspect_program.h"
#include "json_value.h"
#include "named_case.h"
#include "photographs.h"
#include "quenlar_library.h"
#include "record_bytes.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testing_support::csvRows;
using testing_support::Disc;
using testing_support::drawPhotograph;
using testing_support::inspect;
using testing_support::JsonValue;
using testing_support::parseJson;
using testing_support::ProgramRun;
using testing_support::readFile;
using testing_support::saveImage;
using testing_support::ScratchFolder;
using testing_support::writeFile;

namespace {

namespace fs = std::filesystem;

const cv::Size frameSize(1600, 1400);
const cv::Size largeFrame(2200, 2000);

cv::Mat oneDisc(cv::Size size, cv::Point centre, int radius, double noise = 6.0, unsigned seed = 42) {
    return drawPhotograph(size, {{centre, radius, 230}}, 20, noise, seed);
}

cv::Mat centred(cv::Size size, int radius, double noise = 6.0, unsigned seed = 42) {
    return oneDisc(size, cv::Point(size.width / 2, size.height / 2), radius, noise, seed);
}

cv::Mat blurred(cv::Mat photograph, double sigma) {
    cv::GaussianBlur(photograph, photograph, cv::Size(), sigma);
    return photograph;
}

// Grain in the blue channel alone, which the score reads and the grey frame of
// the search hardly sees: a clean search with a grain-driven score.
cv::Mat blueGrain(double deviation) {
    cv::Mat photograph = centred(frameSize, 600, 0.0);
    cv::Mat grain(photograph.size(), CV_32F);
    cv::RNG rng(7);
    rng.fill(grain, cv::RNG::NORMAL, 0, deviation);
    cv::Mat blue;
    cv::extractChannel(photograph, blue, 0);
    blue.convertTo(blue, CV_32F);
    blue += grain;
    blue.convertTo(blue, CV_8U);
    cv::insertChannel(blue, photograph, 0);
    return photograph;
}

std::string bytesOf(const std::string& path) { return readFile(path); }

// The photograph's file bytes, to be damaged.
std::string encoded(const cv::Mat& photograph, const std::string& extension) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(cv::imencode(extension, photograph, bytes));
    return std::string(bytes.begin(), bytes.end());
}

std::string cutTo(const std::string& bytes, double share) {
    return bytes.substr(0, static_cast<std::size_t>(bytes.size() * share));
}

// Sixteen bytes overwritten halfway through the entropy-coded data, with a
// restart marker where none is due among them.
std::string overwrittenJpeg(const cv::Mat& photograph) {
    std::string bytes = encoded(photograph, ".jpg");
    const std::string junk("\x00\x11\x22\x33\xff\xd3\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd", 16);
    bytes.replace(bytes.size() / 2, junk.size(), junk);
    return bytes;
}

std::uint32_t crcOf(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

std::string bigEndian(std::uint32_t value) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
    return bytes;
}

// A PNG with a text chunk after its header whose CRC is wrong by one bit: an
// ancillary chunk, which libpng drops with a warning.
std::string pngWithBadTextChunk(const cv::Mat& photograph) {
    const std::string bytes = encoded(photograph, ".png");
    const std::string body = std::string("tEXt") + std::string("Comment\0damaged", 15);
    const std::string chunk =
        bigEndian(static_cast<std::uint32_t>(body.size() - 4)) + body + bigEndian(crcOf(body) ^ 1u);
    const std::size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    return bytes.substr(0, afterHeader) + chunk + bytes.substr(afterHeader);
}

// A PNG whose first image-data chunk has a wrong CRC: an error.
std::string pngWithBadDataCrc(const cv::Mat& photograph) {
    std::string bytes = encoded(photograph, ".png");
    const std::size_t type = bytes.find("IDAT");
    const std::uint32_t length =
        (static_cast<unsigned char>(bytes[type - 4]) << 24) | (static_cast<unsigned char>(bytes[type - 3]) << 16) |
        (static_cast<unsigned char>(bytes[type - 2]) << 8) | static_cast<unsigned char>(bytes[type - 1]);
    bytes[type + 4 + length] = static_cast<char>(bytes[type + 4 + length] ^ 1);
    return bytes;
}

struct WarningCase : testing_support::NamedCase {
    const char* file;                    // the photograph's name
    std::function<std::string()> bytes;  // its file
    const char* warnings;                // the summary's column
    bool read = true;                    // the photograph can be read
    bool slow = false;                   // heavy grain: the transform takes seconds; not done twice
};

std::string png(const cv::Mat& photograph) { return encoded(photograph, ".png"); }

const WarningCase cases[] = {
    // Sound: within the band, blurred, a working camera's grain, off-centre.
    {{"sound"}, "sound.png", [] { return png(centred(frameSize, 600)); }, ""},
    {{"soundSmall"}, "small.png", [] { return png(centred(frameSize, 540, 8.0)); }, ""},
    {{"soundLargeBlurred"}, "large.png", [] { return png(blurred(centred(frameSize, 660, 8.0), 2.0)); }, ""},
    {{"soundOffCentre"},
     "aside.png",
     [] {
         return png(blurred(oneDisc(frameSize, {720, 640}, 580, 8.0), 1.0));
     },
     ""},
    {{"soundJpeg"}, "sound.jpg", [] { return encoded(centred(frameSize, 600), ".jpg"); }, ""},
    // Grain: the score measures it, at several levels.
    {{"blueGrainOfACamera"}, "blue12.png", [] { return png(blueGrain(12)); }, ""},
    {{"blueGrainStrong"}, "blue24.png", [] { return png(blueGrain(24)); }, "grainy"},
    {{"blueGrainHeavy"}, "blue40.png", [] { return png(blueGrain(40)); }, "grainy"},
    // Grain the transform takes for a circle at the band's end.
    {{"grainAtTheBandsEnd"},
     "grain25.png",
     [] { return png(centred(frameSize, 600, 25.0, 1)); },
     "off-edge;grainy",
     true,
     true},
    // Discs beyond the band, accepted inside them.
    {{"discOf700"}, "disc700.png", [] { return png(centred(largeFrame, 700)); }, "off-edge"},
    {{"discOf760"}, "disc760.png", [] { return png(centred(largeFrame, 760)); }, "off-edge"},
    // Damaged files the decoders still give pixels for.
    {{"jpegCutAt55"}, "cut55.jpg", [] { return cutTo(encoded(centred(frameSize, 600), ".jpg"), 0.55); }, "damaged"},
    {{"jpegCutAt75"}, "cut75.jpg", [] { return cutTo(encoded(centred(frameSize, 600), ".jpg"), 0.75); }, "damaged"},
    {{"jpegOverwritten"}, "over.jpg", [] { return overwrittenJpeg(centred(frameSize, 600)); }, "damaged"},
    {{"pngBadTextChunk"}, "text.png", [] { return pngWithBadTextChunk(centred(frameSize, 600)); }, "damaged"},
    // Damaged files the decoders give nothing for: unreadable, no warning.
    {{"pngCutShort"}, "cut.png", [] { return cutTo(png(centred(frameSize, 600)), 0.6); }, "", false},
    {{"pngBadDataCrc"}, "idat.png", [] { return pngWithBadDataCrc(centred(frameSize, 600)); }, "", false},
};

// The photographs' paths in the cases' order, written.
std::vector<std::string> writePhotographs() {
    std::vector<std::string> paths;
    for (const WarningCase& c : cases) {
        writeFile(c.file, c.bytes());
        paths.push_back(c.file);
    }
    return paths;
}

std::string stemOf(const std::string& file) { return fs::path(file).stem().string(); }

TEST(PhotographWarnings, EachRowCarriesExactlyItsCodesAndTheRecordsAndFilesStayTheExports) {
    const ScratchFolder scratch;
    const std::vector<std::string> photos = writePhotographs();
    std::vector<std::string> args{"batch", "--out", "one", "--jobs", "4"};
    args.insert(args.end(), photos.begin(), photos.end());
    const ProgramRun run = inspect(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;  // the unreadable ones fail
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("JPEG"), std::string::npos) << run.err;
    const auto rows = csvRows(readFile("one/summary.csv"));
    ASSERT_EQ(rows.size(), photos.size() + 1);

    // The cheap ones again through the exports, and each alone through the
    // exports called directly as a host calls them.
    std::vector<std::string> viaArgs{"batch", "--out", "two", "--jobs", "4", "--via-exports"};
    for (const WarningCase& c : cases) {
        if (!c.slow) viaArgs.push_back(c.file);
    }
    const ProgramRun via = inspect(viaArgs);
    EXPECT_EQ(via.exitCode, 1) << via.err;
    const auto viaRows = csvRows(readFile("two/summary.csv"));

    std::size_t viaRow = 1;
    const int width = photos.size() >= 10 ? 2 : 1;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const WarningCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& row = rows[i + 1];
        ASSERT_EQ(row.size(), 9u);
        EXPECT_EQ(row[8], c.warnings);
        EXPECT_EQ(row[6] != "unreadable", c.read) << row[6];
        if (!c.slow) {
            ASSERT_LT(viaRow, viaRows.size());
            EXPECT_EQ(viaRows[viaRow][8], c.warnings) << "through the exports";
            ++viaRow;
        }

        char number[8];
        std::snprintf(number, sizeof number, "%0*zu", width, i + 1);
        const std::string stem = std::string(number) + "-" + stemOf(c.file);
        const std::string closeUp = "direct/" + stem + "-closeup.png", frame = "direct/" + stem + "-frame.png",
                          score = "direct/" + stem + "-score.png";
        fs::create_directories("direct");
        const std::string index = std::to_string(i + 1);
        const InspectionResult found = testing_support::quenlar().findcircles(
            c.file, nullptr, nullptr, closeUp.c_str(), frame.c_str(), 0, index.c_str(), c.file, 0, 0, 500);
        const InspectionResult scored = testing_support::quenlar().getscore(c.file, nullptr, nullptr, score.c_str(),
                                                                            static_cast<std::int32_t>(i + 1), 0, 0);
        EXPECT_EQ(row[1], std::to_string(found.status));
        EXPECT_EQ(row[2], std::to_string(found.radius));
        EXPECT_EQ(row[3], std::to_string(scored.status));
        for (const std::string& path : {closeUp, frame, score}) {
            const std::string name = fs::path(path).filename().string();
            EXPECT_EQ(fs::exists("one/" + name), fs::exists(path)) << name;
            if (fs::exists(path)) {
                EXPECT_TRUE(bytesOf("one/" + name) == bytesOf(path)) << name << " differs";
            }
        }
    }

    // explain names the same codes with words and remedies, and prints nothing
    // of the codecs on stderr.
    for (const WarningCase& c : cases) {
        if (c.slow) continue;
        SCOPED_TRACE(c.name);
        const ProgramRun explained = inspect({"explain", c.file});
        EXPECT_EQ(explained.err.find("libpng"), std::string::npos) << explained.err;
        EXPECT_EQ(explained.err.find("JPEG"), std::string::npos) << explained.err;
        const JsonValue document = parseJson(explained.out);
        std::string codes;
        for (const JsonValue& warning : document["warnings"].items) {
            codes += (codes.empty() ? "" : ";") + warning["code"].text;
            EXPECT_FALSE(warning["words"].text.empty());
            EXPECT_FALSE(warning["remedy"].text.empty());
        }
        EXPECT_EQ(codes, c.warnings);
    }
}

}  // namespace
