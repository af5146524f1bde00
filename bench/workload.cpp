/*
 * Supplies the benchmark's cases, draws the photographs they read and carries out a single case
 * against a chosen variant. The photographs have to be on disk before runCall is used, and a case
 * finds its picture by file name, so the case table and the drawing jobs must agree. runCall
 * passes the same captions, crop position and sizes to the baseline and to the loaded libraries,
 * then brings their answers into one outcome type that can be compared.
 */
#include "workload.h"

#include "photographs.h"

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

// These values go to the baseline and to the exports alike; changing one for a single side would
// make their results incomparable.
constexpr int cropX = 24;
constexpr int cropY = 16;
constexpr int halfSize = 500;
constexpr int captionNumber = 1042;
const char* const caption1 = "A-1042";
const char* const caption2 = "lot 7";

const cv::Size photographSize(photographWidth, photographHeight);

// imwrite picks the format from the extension of the path. It can report failure by returning
// false, which is turned into an exception here so that the drawing worker notices it.
void save(const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) throw std::runtime_error("cannot write " + path);
}

// Keeps only the three fields that are carried over; anything else in the record plays no part in
// the outcome.
CallOutcome outcomeOf(const InspectionResult& record) {
    CallOutcome outcome;
    outcome.status = record.status;
    outcome.radius = record.radius;
    outcome.score = record.score;
    return outcome;
}

}  // namespace

const std::vector<Case>& benchCases() {
    // Built on the first call and kept until the program ends, so callers may hold references to
    // its elements. A photograph named here needs a job in drawPhotographs with the same stem, and
    // a .jpg name also needs that job's jpeg flag: dim and grainy exist only as .png. The
    // extension given must match the photograph's, since it also names the output files.
    static const std::vector<Case> cases = {
        {"findcircles disc.png saveFrame 0", Export::findcircles, "disc.png", ".png", 0, Weight::typical, 0.75},
        {"findcircles disc.png saveFrame 1", Export::findcircles, "disc.png", ".png", 1},
        {"findcircles disc.jpg saveFrame 0", Export::findcircles, "disc.jpg", ".jpg", 0, Weight::typical, 0.85},
        {"findcircles disc.jpg saveFrame 1", Export::findcircles, "disc.jpg", ".jpg", 1},
        {"findcircles empty.png (no disc)", Export::findcircles, "empty.png", ".png", 0},
        {"findcircles empty.jpg (no disc)", Export::findcircles, "empty.jpg", ".jpg", 0},
        {"findcircles dim.png (retry)", Export::findcircles, "dim.png", ".png", 0},
        {"getscore disc.png", Export::getscore, "disc.png", ".png", 0, Weight::typical, 0.85},
        {"getscore disc.jpg", Export::getscore, "disc.jpg", ".jpg", 0, Weight::typical, 0.85},
        {"getscore empty.png (no disc)", Export::getscore, "empty.png", ".png", 0},
        {"getStruct1 small.png", Export::getStruct1, "small.png", ".png", 0},
        {"getStruct1 small.jpg", Export::getStruct1, "small.jpg", ".jpg", 0},
        {"getStruct1 empty.png (no disc)", Export::getStruct1, "empty.png", ".png", 0},
        {"findcircles large.png (12 MP)", Export::findcircles, "large.png", ".png", 0, Weight::large},
        {"findcircles large.jpg (12 MP)", Export::findcircles, "large.jpg", ".jpg", 0, Weight::large},
        {"getscore large.png (12 MP)", Export::getscore, "large.png", ".png", 0, Weight::large},
        {"getscore large.jpg (12 MP)", Export::getscore, "large.jpg", ".jpg", 0, Weight::large},
        {"findcircles grainy.png (noise 20)", Export::findcircles, "grainy.png", ".png", 0, Weight::grainy, 0.15},
        {"getscore grainy.png (noise 20)", Export::getscore, "grainy.png", ".png", 0, Weight::grainy, 0.15},
    };
    return cases;
}

// Must give the same name as the stem built in drawPhotographs; the files exist for indexes from 0
// up to hostThreads - 1.
std::string threadPhoto(int index) { return "thread" + std::to_string(index) + ".png"; }

void drawPhotographs(const std::string& folder, int hostThreads) {
    const cv::Point middle(photographWidth / 2, photographHeight / 2);
    // Each job draws one photograph and writes it in the formats listed.
    struct Job {
        std::string stem;
        cv::Size size;
        std::vector<DrawnDisc> discs;
        unsigned seed;
        bool jpeg;
        // Any value above 0 switches the job to drawSample, and its discs are then not used.
        double sampleNoise = 0;  // drawn as `quenlar-inspect sample` draws, with this grain
    };
    std::vector<Job> jobs = {
        {"disc", photographSize, {{middle, 600, 230}}, 1, true},
        {"small", photographSize, {{middle, 420, 230}}, 2, true},
        {"empty", photographSize, {}, 3, true},
        // A disc too dark for the ratio band: both circle searches run.
        {"dim", photographSize, {{middle, 600, 50}}, 5, false},
        {"warm", cv::Size(256, 256), {}, 4, true},
        {"large", cv::Size(largeWidth, largeHeight), {{{largeWidth / 2, largeHeight / 2}, 600, 230}}, 6, true},
        {"grainy", cv::Size(1600, 1400), {}, 42, false, 20},
    };
    for (int i = 0; i < hostThreads; ++i) {
        // Different discs and grain for every thread, all accepted at once.
        const cv::Point centre(middle.x - 180 + 24 * (i % 16), middle.y - 60 + 8 * (i % 16));
        // Position and size repeat after 16 threads, but the seed does not. Thread 17 gets the
        // offsets of thread 1 (156 left of the middle and 52 above it), the disc values 583 and
        // 227, and seed 117.
        jobs.push_back({"thread" + std::to_string(i),
                        photographSize,
                        {{centre, 580 + 3 * (i % 16), 225 + (i % 5)}},
                        100u + unsigned(i),
                        false});
    }
    // The job list is complete before the workers start and is only read from then on, so this
    // counter is all they need to share out the work.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (std::size_t j = next++; j < jobs.size(); j = next++) {
            try {
                const cv::Mat photo = jobs[j].sampleNoise > 0
                                          ? drawSample(jobs[j].size, 600, jobs[j].sampleNoise, jobs[j].seed)
                                          : drawPhotograph(jobs[j].size, jobs[j].discs, jobs[j].seed);
                save(folder + "/" + jobs[j].stem + ".png", photo);
                if (jobs[j].jpeg) save(folder + "/" + jobs[j].stem + ".jpg", photo);
            } catch (...) {
                // An exception leaving a thread would end the program, so it is reduced to a flag.
                // The worker goes on with the next job, and the error is raised after the join,
                // with the files already written left in place.
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the number is unknown, which still gives one worker;
    // 4 cores give 4 workers and 64 give 8.
    const unsigned count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(worker);
    for (std::thread& w : workers) w.join();
    if (failed) throw std::runtime_error("cannot draw the photographs into " + folder);
}

const char* variantName(Variant variant) {
    switch (variant) {
        case Variant::library: return "library";
        case Variant::candidate: return "candidate";
        case Variant::baseline: return "baseline";
    }
    return "?";
}

// The name depends only on the folder and the extension, so calls that run at the same time need
// separate output folders or they overwrite each other's files.
std::string outputFile(const Case& c, const std::string& outputFolder) {
    return outputFolder + "/output" + c.extension;
}

std::string frameFile(const Case& c, const std::string& outputFolder) { return outputFolder + "/frame" + c.extension; }

CallOutcome runCall(const Workbench& bench, Variant variant, const Case& c, const std::string& photoPath,
                    const std::string& outputFolder, PhaseTimes* phases) {
    const std::string output = outputFile(c, outputFolder);
    const std::string frame = frameFile(c, outputFolder);
    // Only the baseline is given phases; for the other variants whatever it points to stays as the
    // caller left it.
    if (variant == Variant::baseline) {
        switch (c.call) {
            case Export::findcircles:
                return baselineFindcircles(photoPath, output, frame, c.saveFrame, caption1, caption2, cropX, cropY,
                                           halfSize, phases);
            case Export::getscore: return baselineGetscore(photoPath, output, captionNumber, cropX, cropY, phases);
            // This call yields no status, radius or score, so a default outcome stands in and only
            // the written file can tell variants apart.
            case Export::getStruct1: baselineGetStruct1(photoPath, output, phases); return CallOutcome{};
        }
    }
    // The candidate must have been loaded before its variant is asked for, as value() is taken
    // without a check. The reference avoids copying the table of exports for a timed call.
    const QuenlarExports& exports = variant == Variant::candidate ? bench.candidate.value() : bench.library;
    switch (c.call) {
        case Export::findcircles:
            // The path strings are locals or the caller's, so the pointers handed over stay valid
            // until the call returns.
            return outcomeOf(exports.findcircles(photoPath.c_str(), nullptr, nullptr, output.c_str(), frame.c_str(),
                                                 c.saveFrame, caption1, caption2, cropX, cropY, halfSize));
        case Export::getscore:
            return outcomeOf(
                exports.getscore(photoPath.c_str(), nullptr, nullptr, output.c_str(), captionNumber, cropX, cropY));
        case Export::getStruct1: exports.getStruct1(photoPath.c_str(), output.c_str()); return CallOutcome{};
    }
    return CallOutcome{};
}

}  // namespace bench
