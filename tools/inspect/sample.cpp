// quenlar-inspect sample: draws a synthetic photograph with OpenCV; needs no library.
// The file is written as the library writes its images: all at once or not at all.
#include "arguments.h"
#include "quenlar_stages.h"
#include "file_problem.h"
#include "json.h"
#include "subcommands.h"
#include "usage_error.h"
#include "written_files.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace inspect {

// The outcome is carried in problem, empty as long as nothing has failed: the path is checked
// first, then drawing and writing can each fill it. The exit status rests on what files says about
// OUT, not on problem.
int runSample(const std::vector<std::string>& args) {
    std::int32_t radius = 600, width = 1600, height = 1400, seed = 42;
    double blur = 0, noise = 6;
    const Command command{"sample",
                          {"OUT"},
                          LastPositional::one,
                          "Draws a synthetic photograph: a bright disc (level 230) at the centre of a dark\n"
                          "frame (level 20), optionally blurred, with Gaussian grain from a fixed seed.",
                          {{"--radius", "R", &radius, false, "radius of the disc in pixels"},
                           {"--width", "W", &width, false, "width of the photograph"},
                           {"--height", "H", &height, false, "height of the photograph"},
                           {"--blur", "S", &blur, false, "sigma of a Gaussian blur of the disc, 0 for none"},
                           {"--noise", "N", &noise, false, "standard deviation of the grain"},
                           {"--seed", "K", &seed, false, "seed of the grain"}},
                          "Prints {\"written\": [OUT]}. Exits 0 when OUT was written, 1 when it could not be,\n"
                          "2 on a usage error.",
                          {{"disc.png", "a 1600 x 1400 photograph that findcircles and score accept"},
                           {"soft.png --blur 8 --noise 20", "a blurred, grainy one: a lower sharpness score"},
                           {"small.png --radius 420", "a disc of the size overlay looks for"}}};
    std::vector<std::string> positionals;
    // False ends the run with status 0 before positionals is read, so positionals[0] below is used
    // only after a full parse.
    if (!parseArguments(command, args, positionals)) return 0;
    // Radius and sides must be at least 1 to give a disc and a frame with pixels. Blur and noise
    // may be 0, which skips their steps below. The seed has no bound, since negative values are
    // usable too.
    requireAtLeast("--radius", radius, 1);
    requireAtLeast("--width", width, 1);
    requireAtLeast("--height", height, 1);
    requireAtLeast("--blur", blur, 0);
    requireAtLeast("--noise", noise, 0);
    const std::string& out = positionals[0];
    const WrittenFiles files({out});
    // Asked before drawing, so an output already known to be unwritable costs no work on the
    // pixels.
    std::string problem = writeProblem(out);
    if (problem.empty()) {
        try {
            // Drawn in floating point, so blur and grain are not clipped before the
            // final rounding to 8 bits.
            cv::Mat photograph(height, width, CV_32FC3, cv::Scalar::all(20));
            // With the defaults the centre is (800, 700) and the radius 600, leaving 100 rows
            // above the disc. A disc larger than the frame is cut at its edges.
            cv::circle(photograph, cv::Point(width / 2, height / 2), radius, cv::Scalar::all(230), cv::FILLED,
                       cv::LINE_AA);
            // The empty kernel size lets OpenCV derive it from sigma. Blurring comes before the
            // grain, which would otherwise be smoothed along with the disc's edge.
            if (blur > 0) cv::GaussianBlur(photograph, photograph, cv::Size(0, 0), blur);
            if (noise > 0) {
                cv::Mat grain(photograph.size(), photograph.type());
                // The generator is local and seeded on each run, so equal options repeat the same
                // grain. The cast wraps a negative seed: -1 becomes 4294967295.
                cv::RNG rng(static_cast<std::uint32_t>(seed));
                rng.fill(grain, cv::RNG::NORMAL, 0, noise);
                photograph += grain;
            }
            cv::Mat bytes;
            // Rounds and saturates: a background value of 20 with grain of -25 is -5 and becomes
            // 0, and 230 with grain of 30 becomes 255 instead of wrapping.
            photograph.convertTo(bytes, CV_8UC3);
            if (!quenlar::tryWriteImage(out, bytes)) problem = writeFailureCause(out);
        } catch (const cv::Exception&) {
            // An OpenCV exception from drawing, such as a frame too large to allocate, ends in the
            // same report as a failed write.
            problem = writeFailureCause(out);
        }
    }
    if (!problem.empty()) reportUnwritable("sample", out, problem);
    printLine("{\"written\": " + jsonList(files.written()) + "}");
    return files.wrote(out) ? 0 : 1;
}

}  // namespace inspect
