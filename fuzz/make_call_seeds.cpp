// Writes the seeds of the call fuzzer into the folder named on the command
// line: one input for each outcome of each export, named
// NN-<export>-<outcome> with the outcome as the fuzzer names it (spaces and
// commas as dashes), so that a run over the seeds can confirm each one still
// reaches its outcome.
#include "call_input.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz::CallInput;
using fuzz::Disc;
using fuzz::HalfSizeKind;
using fuzz::MarginKind;
using fuzz::PhotographFile;
using fuzz::Target;

// Output and frame path kinds, as listed in call_input.cpp.
enum PathKind : std::uint8_t {
    // The values count up from 0 in list order, png being 0 and sameAsOutput 14, and go into the
    // seeds as plain numbers. A name added in the middle or moved would give the seeds that use
    // later names another path kind.
    png,
    jpeg,
    bmp,
    tiff,
    webp,
    inSubfolder,
    unknownExtension,
    emptyPath,
    nullPath,
    noExtension,
    missingFolder,
    underAFile,
    webpInMissingFolder,
    linkToDevFull,
    sameAsOutput
};

// A photograph of 1100 x 1100, just larger than the square of a disc of
// radius 540 (the search finds it as 533 or so), with one bright disc in the
// middle, found and accepted at once.
CallInput disc(Target target, PhotographFile file) {
    // Every seed starts from this input, so a change here reaches all of them. Fields not set
    // here, such as the margins and the log folder, keep what CallInput gives them.
    CallInput input;
    input.target = target;
    input.file = file;
    input.quality = 90;
    input.width = 1100;
    input.height = 1100;
    input.background = 20;
    input.noise = 30;
    input.noiseSeed = 11;
    // The position is an offset from the middle of the frame. The middle lies at 550, so a radius
    // of 540 leaves 10 pixels on each side.
    input.discs = {Disc{0, 0, 540, 230}};
    input.halfSize = {std::uint8_t(HalfSizeKind::some), 99};  // halfSize 100
    input.saveFrame = 1;                                      // saveFrame 1
    input.caption1 = 0;
    input.caption2 = 5;
    input.captionNumber = 1042;
    // BMP throughout unless a seed says otherwise: it costs the least to write
    // and read, so that the executions' time goes to the circle search.
    input.outputPath = bmp;
    input.framePath = bmp;
    return input;
}

// The input is taken by value, so a change falls on a copy and the shared bases in main stay as
// built. The plain function pointer accepts the named changes below and lambdas alike, as long as
// the lambda captures nothing.
CallInput with(CallInput input, void (*change)(CallInput&)) {
    change(input);
    return input;
}

// A bright ring: its square holds just under 45 % white on the first search;
// the binarised frame's circle sits a little differently and its square passes.
void ring(CallInput& c) {
    // The second disc covers the middle of the first and leaves a ring from radius 353 to 540. In
    // a square of side 1080 its share is pi * (540^2 - 353^2) / 1080^2, about 44.98 %, so a small
    // change to either radius can move it across the 45 % limit.
    c.discs = {Disc{0, 0, 540, 230}, Disc{0, 0, 353, 20}};
    c.noiseSeed = 1;
}
void empty(CallInput& c) { c.discs.clear(); }
void dim(CallInput& c) { c.discs = {Disc{0, 0, 540, 50}}; }
// A thin dark ring on a bright frame: its square is over 95 % white, and the
// binarised frame still shows the ring, so the retry finds it and its square
// fails the band again.
void thinRing(CallInput& c) {
    // The order matters: the bright disc goes over the dark one and leaves a dark ring 12 pixels
    // wide. That ring takes pi * (540^2 - 528^2) / 1080^2 of the square, about 3.5 %, so some 96.5
    // % stays white.
    c.background = 230;
    c.discs = {Disc{0, 0, 540, 20}, Disc{0, 0, 528, 230}};
}
// The centre moves to 550 - 70 = 480, so a radius of 540 reaches 60 pixels beyond the left edge.
void nearTheEdge(CallInput& c) { c.discs = {Disc{-70, 0, 540, 230}}; }  // square past the left edge
void noFrameSave(CallInput& c) { c.saveFrame = 0; }

// Gives the double's bit pattern, not its value: a cast would turn 37.25 into 37 and lose the
// fraction. Copying the bytes also avoids reading a double through a pointer to another type.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The outcome becomes part of the file name, so it has to be spelled exactly as the fuzzer names
// it. Nothing in this program runs the input to confirm that it gets there.
struct Seed {
    const char* outcome;
    CallInput input;
};

}  // namespace

// Returns 2 for a wrong command line and 1 at the first seed that cannot be written, leaving the
// earlier ones in place. The folder has to exist already, since fopen creates none.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const CallInput f = disc(Target::findcircles, PhotographFile::png);
    const CallInput fb = disc(Target::findcircles, PhotographFile::bmp);
    const CallInput g = disc(Target::getscore, PhotographFile::png);
    const CallInput gb = disc(Target::getscore, PhotographFile::bmp);

    // The position in this list gives each file its number, so an entry added in the middle
    // renames the files of all entries after it.
    std::vector<Seed> seeds = {
        {"findcircles success", with(f,
                                     [](CallInput& c) {
                                         c.outputPath = png;
                                         c.framePath = tiff;
                                     })},
        {"findcircles success", with(fb,
                                     [](CallInput& c) {
                                         ring(c);
                                         noFrameSave(c);
                                     })},
        {"findcircles success", with(disc(Target::findcircles, PhotographFile::jpeg),
                                     [](CallInput& c) {
                                         // The larger frame leaves 570 - 540 = 30 pixels around
                                         // the disc instead of 10, room enough for the small
                                         // margins.
                                         c.width = c.height = 1140;
                                         c.cropX = {std::uint8_t(MarginKind::small), 12};
                                         c.cropY = {std::uint8_t(MarginKind::small), 8};
                                         c.halfSize = {std::uint8_t(HalfSizeKind::boxesInside), 0};
                                         // The close-up and the frame share one path here, and the
                                         // call still has to count as a success.
                                         c.framePath = sameAsOutput;
                                     })},
        {"findcircles no disc, frame saved", with(fb,
                                                  [](CallInput& c) {
                                                      // With nothing drawn, the frame is expected to be
                                                      // saved even though saveFrame is 0. The dim disc
                                                      // below, with the same setting, is expected to leave
                                                      // nothing.
                                                      empty(c);
                                                      noFrameSave(c);
                                                  })},
        {"findcircles no disc, frame saved", with(fb, dim)},
        {"findcircles no disc, nothing saved", with(fb,
                                                    [](CallInput& c) {
                                                        dim(c);
                                                        noFrameSave(c);
                                                    })},
        {"findcircles no disc, nothing saved", with(fb,
                                                    [](CallInput& c) {
                                                        // Reaches the same outcome as the dim disc by
                                                        // another route: a circle is found twice, and its
                                                        // square is refused both times.
                                                        thinRing(c);
                                                        noFrameSave(c);
                                                    })},
        {"findcircles failed before acceptance", with(fb, nearTheEdge)},
        {"findcircles failed before acceptance", with(fb,
                                                      [](CallInput& c) {
                                                          // Without a disc the frame is still to be saved, so
                                                          // a frame path that cannot be written turns a plain
                                                          // miss into a failure.
                                                          empty(c);
                                                          c.framePath = unknownExtension;
                                                      })},
        {"findcircles failed after acceptance", with(fb, [](CallInput& c) { c.outputPath = unknownExtension; })},
        {"findcircles failed after acceptance", with(fb,
                                                     [](CallInput& c) {
                                                         // The photograph is the one that succeeds elsewhere.
                                                         // Only the close-up's size is wrong, so the disc has
                                                         // been accepted by the time the call fails.
                                                         c.halfSize = {std::uint8_t(HalfSizeKind::zero), 0};
                                                     })},
        {"findcircles failed after acceptance", with(fb, [](CallInput& c) { c.outputPath = missingFolder; })},
        {"findcircles failed after acceptance", with(fb, [](CallInput& c) { c.framePath = underAFile; })},
        {"findcircles failed after acceptance", with(fb, [](CallInput& c) { c.outputPath = webpInMissingFolder; })},
        {"findcircles failed after acceptance", with(fb, [](CallInput& c) { c.outputPath = linkToDevFull; })},
        {"findcircles failed after acceptance", with(fb,
                                                     [](CallInput& c) {
                                                         // The bad output path makes the call fail, and the
                                                         // log folder's state then bears on recording that
                                                         // failure. The outcome keeps its name, because the
                                                         // disc was accepted all the same.
                                                         c.outputPath = unknownExtension;
                                                         c.logFolder = std::uint8_t(fuzz::LogFolder::full);
                                                     })},
        {"findcircles failed after acceptance", with(fb,
                                                     [](CallInput& c) {
                                                         c.halfSize = {std::uint8_t(HalfSizeKind::negative), 4};
                                                         c.logFolder = std::uint8_t(fuzz::LogFolder::earlierLine);
                                                     })},
        {"findcircles failed before acceptance", with(fb,
                                                      [](CallInput& c) {
                                                          nearTheEdge(c);
                                                          c.logFolder = std::uint8_t(fuzz::LogFolder::fragment);
                                                      })},
        {"findcircles stopped at the margins", with(fb,
                                                    [](CallInput& c) {
                                                        c.cropX = {std::uint8_t(MarginKind::negative), 0};
                                                    })},
        {"findcircles empty frame", with(f, [](CallInput& c) { c.file = PhotographFile::truncatedPng; })},
        {"findcircles empty frame", with(fb,
                                         [](CallInput& c) {
                                             // A margin equal to the side is not refused as a
                                             // margin, but it leaves no pixels to view. This is
                                             // therefore an empty frame, not a stop at the margins
                                             // as with the negative margin above.
                                             c.cropY = {std::uint8_t(MarginKind::side), 0};
                                         })},
        {"findcircles empty frame", with(f, [](CallInput& c) { c.file = PhotographFile::oversizedPng; })},
        {"findcircles failed after acceptance", with(fb,
                                                     [](CallInput& c) {
                                                         // Even without a log folder this failure keeps its
                                                         // own name, because the disc was accepted first.
                                                         c.outputPath = unknownExtension;
                                                         c.logFolder = std::uint8_t(fuzz::LogFolder::missing);
                                                     })},
        {"findcircles no disc or failed, log folder missing", with(fb,
                                                                   [](CallInput& c) {
                                                                       // No disc is accepted and the log folder is
                                                                       // unusable, so the outcome's name leaves open
                                                                       // whether the call found no disc or failed.
                                                                       nearTheEdge(c);
                                                                       c.logFolder =
                                                                           std::uint8_t(fuzz::LogFolder::aFile);
                                                                   })},
        {"getscore success", with(g, [](CallInput& c) { c.outputPath = png; })},
        {"getscore success", with(gb,
                                  [](CallInput& c) {
                                      ring(c);
                                      c.outputPath = jpeg;
                                  })},
        {"getscore no score", with(gb, empty)},
        {"getscore no score", with(gb, dim)},
        {"getscore no score", with(gb, thinRing)},
        {"getscore no score", with(gb, nearTheEdge)},
        {"getscore no score", with(gb, [](CallInput& c) { c.outputPath = unknownExtension; })},
        {"getscore no score", with(gb, [](CallInput& c) { c.outputPath = webpInMissingFolder; })},
        {"getscore no score", with(gb, [](CallInput& c) { c.outputPath = linkToDevFull; })},
        {"getscore stopped before the search", with(gb,
                                                    [](CallInput& c) {
                                                        // getscore has one outcome for margins that do not
                                                        // fit and for an empty view, so this seed and the
                                                        // missing photograph below share a name.
                                                        c.cropX = {std::uint8_t(MarginKind::pastSide), 0};
                                                    })},
        {"getscore stopped before the search", with(gb, [](CallInput& c) { c.file = PhotographFile::missingFile; })},
        {"getStruct1 overlay written", with(disc(Target::getStruct1, PhotographFile::bmp),
                                            [](CallInput& c) {
                                                // A radius of 420 lies below the 530 to 670 that
                                                // getscore accepts, so this disc serves getStruct1
                                                // alone. The smaller frame still leaves 450 - 420 =
                                                // 30 pixels around it.
                                                c.width = c.height = 900;
                                                c.discs = {Disc{0, 0, 420, 230}};
                                            })},
        {"getStruct1 overlay written", with(disc(Target::getStruct1, PhotographFile::png),
                                            [](CallInput& c) {
                                                // The overlay has to be written even when there is
                                                // no disc to mark: a photograph that loads and a
                                                // writable path are enough.
                                                c.width = 64;
                                                c.height = 48;
                                                empty(c);
                                            })},
        {"getStruct1 nothing written",
         with(disc(Target::getStruct1, PhotographFile::bmp), [](CallInput& c) { c.outputPath = unknownExtension; })},
        {"getStruct1 nothing written", with(disc(Target::getStruct1, PhotographFile::textFile), [](CallInput&) {})},
        {"getStruct1 nothing written",
         with(disc(Target::getStruct1, PhotographFile::bmp), [](CallInput& c) { c.outputPath = linkToDevFull; })},
        {"getStruct1 nothing written", with(disc(Target::getStruct1, PhotographFile::oversizedPng), [](CallInput&) {})},
        {"calcRatio ratio", disc(Target::calcRatio, PhotographFile::bmp)},
        {"calcRatio ratio", with(disc(Target::calcRatio, PhotographFile::bmp),
                                 [](CallInput& c) { c.ratioImage = std::uint8_t(fuzz::RatioImage::greyWindow); })},
        {"calcRatio NaN", with(disc(Target::calcRatio, PhotographFile::bmp),
                               [](CallInput& c) { c.ratioImage = std::uint8_t(fuzz::RatioImage::wideIntegers); })},
        {"calcRatio NaN", disc(Target::calcRatio, PhotographFile::missingFile)},
        {"calcRatio NaN", disc(Target::calcRatio, PhotographFile::oversizedPng)},
        {"convertString text", with(disc(Target::convertString, PhotographFile::missingFile),
                                    [](CallInput& c) { c.number = bitsOf(37.25); })},
        {"convertString text", with(disc(Target::convertString, PhotographFile::missingFile),
                                    [](CallInput& c) { c.number = bitsOf(2.0 / 3.0); })},
    };

    int number = 0;
    for (const Seed& seed : seeds) {
        std::string name = seed.outcome;
        for (char& c : name) {
            // Each character is replaced on its own, so a comma followed by a space gives two
            // dashes: "no disc, frame saved" becomes "no-disc--frame-saved".
            if (c == ' ' || c == ',') c = '-';
        }
        char prefix[8];
        // The number is raised before it is printed, so the first file starts with "01-". Two
        // padded digits keep the names in list order up to 99 seeds.
        std::snprintf(prefix, sizeof prefix, "%02d-", ++number);
        const std::string path = folder + "/" + prefix + name;
        const std::vector<std::uint8_t> bytes = fuzz::writeCallInput(seed.input);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // The tests run from left to right, so fclose is reached only after a full write. Its
        // result counts as well, because buffered bytes may not meet a full disk until they are
        // flushed on closing.
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
