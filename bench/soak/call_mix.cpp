/*
 * Defines the soak's calls as a table, draws the photographs they read, makes one call at a time
 * and reduces its outcome to a comparable value. drawSoakPhotographs must have filled the
 * photograph folder before runKind is used, because a kind names its input only by file name.
 * runKind joins those names to the two folders, dispatches on the export and keeps the raw record
 * with the presence of the output files; describe turns that result back into text.
 */
#include "call_mix.h"

#include "photographs.h"

#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace soak {
namespace {

// The side of the square photographs: the square of a disc of radius 540 (the
// circle search reports it as 533 to 537) with a margin of 30 pixels.
constexpr int side = 1140;
constexpr int middle = side / 2;

// Without the check, a photograph that failed to be written would turn its kinds into further
// missing-file calls instead of the outcomes they are named for.
void save(const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) throw std::runtime_error("cannot write " + path);
}

// Tells only that something is at the path; an empty or half-written file counts as well.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// kinds stay valid. A new kind needs its photograph drawn in drawSoakPhotographs, unless the file
// is meant to be absent like missing.png. The margin past the photograph is side + 1 = 1141, one
// pixel more than its height.
const std::vector<CallKind>& callKinds() {
    // name, export, photograph, output, frame, saveFrame, cropX, cropY, halfSize
    static const std::vector<CallKind> kinds = {
        {"findcircles success", Export::findcircles, "disc.bmp", "closeup.bmp", "frame.bmp", 0, 0, 0, 100},
        {"findcircles success, frame saved", Export::findcircles, "disc.png", "closeup.png", "frame.png", 1, 0, 0, 453},
        {"findcircles success, margins", Export::findcircles, "disc.jpg", "closeup.jpg", "frame.jpg", 1, 12, 8, 64},
        {"findcircles success after the retry", Export::findcircles, "ring.bmp", "closeup.bmp", "frame.bmp", 0, 0, 0,
         100},
        {"findcircles no circle", Export::findcircles, "empty.jpg", "closeup.bmp", "frame.bmp", 0, 0, 0, 100},
        {"findcircles retry failed, frame saved", Export::findcircles, "dim.bmp", "closeup.bmp", "frame.bmp", 1, 0, 0,
         100},
        {"findcircles retry failed", Export::findcircles, "dim.bmp", "closeup.bmp", "frame.bmp", 0, 0, 0, 100},
        {"findcircles square past the edge", Export::findcircles, "edge.bmp", "closeup.bmp", "frame.bmp", 1, 0, 0, 100},
        {"findcircles unknown output extension", Export::findcircles, "disc.bmp", "closeup.xyz", "frame.bmp", 0, 0, 0,
         100},
        {"findcircles output in a missing folder", Export::findcircles, "disc.bmp", "missing/closeup.bmp", "frame.bmp",
         0, 0, 0, 100},
        {"findcircles halfSize 0", Export::findcircles, "disc.bmp", "closeup.bmp", "frame.bmp", 0, 0, 0, 0},
        {"findcircles negative margin", Export::findcircles, "disc.bmp", "closeup.bmp", "frame.bmp", 1, -1, 0, 100},
        {"findcircles margin past the photograph", Export::findcircles, "disc.bmp", "closeup.bmp", "frame.bmp", 1, 0,
         side + 1, 100},
        {"findcircles unreadable file", Export::findcircles, "broken.png", "closeup.bmp", "frame.bmp", 1, 0, 0, 100},
        {"findcircles missing file", Export::findcircles, "missing.png", "closeup.bmp", "frame.bmp", 1, 0, 0, 100},
        {"getscore success", Export::getscore, "disc.bmp", "score.bmp", nullptr, 0, 0, 0, 0},
        {"getscore success, margins", Export::getscore, "disc.png", "score.png", nullptr, 0, 12, 8, 0},
        {"getscore success after the retry", Export::getscore, "ring.bmp", "score.jpg", nullptr, 0, 0, 0, 0},
        {"getscore no circle", Export::getscore, "empty.bmp", "score.bmp", nullptr, 0, 0, 0, 0},
        {"getscore retry failed", Export::getscore, "dim.bmp", "score.bmp", nullptr, 0, 0, 0, 0},
        {"getscore square past the edge", Export::getscore, "edge.bmp", "score.bmp", nullptr, 0, 0, 0, 0},
        {"getscore unknown output extension", Export::getscore, "disc.bmp", "score.xyz", nullptr, 0, 0, 0, 0},
        {"getscore output in a missing folder", Export::getscore, "disc.bmp", "missing/score.bmp", nullptr, 0, 0, 0, 0},
        {"getscore bad margins", Export::getscore, "disc.bmp", "score.bmp", nullptr, 0, side, -3, 0},
        {"getscore missing file", Export::getscore, "missing.png", "score.bmp", nullptr, 0, 0, 0, 0},
        {"getStruct1 circles drawn", Export::getStruct1, "small-disc.bmp", "overlay.bmp", nullptr, 0, 0, 0, 0},
        {"getStruct1 no circle", Export::getStruct1, "empty.jpg", "overlay.jpg", nullptr, 0, 0, 0, 0},
        {"getStruct1 unknown output extension", Export::getStruct1, "small-disc.bmp", "overlay.xyz", nullptr, 0, 0, 0,
         0},
        {"getStruct1 unreadable file", Export::getStruct1, "broken.png", "overlay.bmp", nullptr, 0, 0, 0, 0},
    };
    return kinds;
}

// The fixed seeds repeat the same grain in each run. Discs are painted in list order, so in
// ring.bmp the dark disc of radius 354 must follow the bright one of radius 540 to cut the hole.
// The bright area is then pi * (540 * 540 - 354 * 354), about 522,400 pixels, or 44.8 % of the
// 1080 by 1080 square around the ring.
void drawSoakPhotographs(const std::string& folder) {
    using bench::drawPhotograph;
    const cv::Size size(side, side);
    const cv::Point centre(middle, middle);
    // One drawing is saved in three formats, so that the kinds reading it differ in the decoder
    // they go through and not in the scene. JPEG is lossy, so its pixels can differ slightly from
    // the other two.
    const cv::Mat disc = drawPhotograph(size, {{centre, 540, 230}}, 11);
    save(folder + "/disc.bmp", disc);
    save(folder + "/disc.png", disc);
    save(folder + "/disc.jpg", disc);
    // A bright ring whose square holds just under 45 % white on the first look;
    // the binarised frame's circle sits a little differently and its square
    // passes.
    save(folder + "/ring.bmp", drawPhotograph(size, {{centre, 540, 230}, {centre, 354, 20}}, 1));
    const cv::Mat empty = drawPhotograph(size, {}, 12);
    save(folder + "/empty.bmp", empty);
    save(folder + "/empty.jpg", empty);
    // Too dark for the white-pixel band and gone after the retry's binarisation.
    save(folder + "/dim.bmp", drawPhotograph(size, {{centre, 540, 50}}, 13));
    // Found, but its square reaches 40 pixels past the left edge.
    save(folder + "/edge.bmp", drawPhotograph(size, {{{500, middle}, 540, 230}}, 14));
    // The margin is again 30 pixels (450 - 420), but the radius of 420 lies below the disc band of
    // 530 to 670, so this photograph serves only the getStruct1 kinds.
    save(folder + "/small-disc.bmp", drawPhotograph({900, 900}, {{{450, 450}, 420, 230}}, 15));

    // Encoding in memory gives the full byte count, of which the first half is written: 1,000,001
    // bytes would leave 500,000. The file keeps its PNG signature and header, so it is recognised
    // as a PNG, but its data breaks off.
    std::vector<unsigned char> png;
    cv::imencode(".png", disc, png);
    std::ofstream broken(folder + "/broken.png", std::ios::binary);
    broken.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size() / 2));
    if (!broken) throw std::runtime_error("cannot write " + folder + "/broken.png");
}

// Threads running at the same time need an outputFolder each: kinds reuse file names, so one
// thread's unlink could remove the file another is about to look for.
CallResult runKind(const bench::QuenlarExports& exports, const CallKind& kind, const std::string& photographFolder,
                   const std::string& outputFolder) {
    const std::string photograph = photographFolder + "/" + kind.photograph;
    const std::string output = outputFolder + "/" + kind.output;
    // A null frame becomes an empty path, which the steps below take to mean that the kind has no
    // frame file.
    const std::string frame = kind.frame != nullptr ? outputFolder + "/" + kind.frame : "";
    ::unlink(output.c_str());
    // Many kinds write closeup.bmp or score.bmp, so a file left by an earlier call would otherwise
    // count as written by this one. Unlinking a file that is not there fails harmlessly.
    if (!frame.empty()) ::unlink(frame.c_str());

    CallResult result;
    // The record exactly as the export wrote it: the storage is filled first and
    // the record built in it, so padding left unset would show.
    alignas(InspectionResult) unsigned char storage[sizeof(InspectionResult)];
    std::memset(storage, 0xA5, sizeof storage);
    switch (kind.call) {
        case Export::findcircles:
            // The returned record is constructed directly in the storage. Going through a named
            // local would add a copy, and a copy need not carry the padding bytes over.
            new (storage) InspectionResult(exports.findcircles(photograph.c_str(), nullptr, nullptr, output.c_str(),
                                                               frame.c_str(), kind.saveFrame, "A-1042", "lot 7",
                                                               kind.cropX, kind.cropY, kind.halfSize));
            break;
        case Export::getscore:
            new (storage) InspectionResult(
                exports.getscore(photograph.c_str(), nullptr, nullptr, output.c_str(), 1042, kind.cropX, kind.cropY));
            break;
        case Export::getStruct1:
            exports.getStruct1(photograph.c_str(), output.c_str());
            // This export returns no record, so the fill pattern is replaced by the zeros that
            // CallResult promises.
            std::memset(storage, 0, sizeof storage);
            break;
    }
    // Comparing results compares these bytes, padding included. The copy relies on
    // InspectionResult being no larger than the 32 bytes of record.
    std::memcpy(result.record.data(), storage, sizeof storage);
    result.outputWritten = exists(output);
    result.frameWritten = !frame.empty() && exists(frame);
    return result;
}

std::string describe(const CallKind& kind, const CallResult& result) {
    if (kind.call == Export::getStruct1) {
        return result.outputWritten ? "output written" : "nothing written";
    }
    InspectionResult record;
    // The byte array has no alignment guarantee for InspectionResult, so the bytes are copied into
    // a real object instead of being read through a cast pointer.
    std::memcpy(&record, result.record.data(), sizeof record);
    char text[160];
    // A findcircles kind gives, for example, "status 1, score 35.20, radius 535; output, no
    // frame"; for a kind without a frame path the last part is left out. Longer text would be cut
    // at 159 characters.
    std::snprintf(text, sizeof text, "status %d, score %.2f, radius %d; %s%s", record.status, record.score,
                  record.radius, result.outputWritten ? "output" : "no output",
                  kind.frame == nullptr ? ""
                  : result.frameWritten ? ", frame"
                                        : ", no frame");
    return text;
}

}  // namespace soak
