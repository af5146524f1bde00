// What the benchmarks run: the photographs, the cases (one export on one
// photograph) and one call of a case by the library, a changed build of it, or
// the baseline.
#pragma once

#include "baselines.h"
#include "library.h"

#include <optional>
#include <string>
#include <vector>

namespace bench {

// The photographs' size: 5 megapixels, as the host's camera delivers them;
// the large ones have 12, the grainy one is `quenlar-inspect sample --noise 20`.
inline constexpr int photographWidth = 2448;
inline constexpr int photographHeight = 2048;
inline constexpr double decodedPhotographBytes = 3.0 * photographWidth * photographHeight;
inline constexpr int largeWidth = 4000;
inline constexpr int largeHeight = 3000;

enum class Export { findcircles, getscore, getStruct1 };

// How many rounds a case gets: the photographs that take seconds a call get
// fewer than the typical ones.
enum class Weight { typical, large, grainy };

struct Case {
    std::string name;  // as printed in the tables
    Export call;
    std::string photo;      // file name in the work folder
    std::string extension;  // of every file the call writes, the photograph's own
    int saveFrame;          // findcircles only
    Weight weight = Weight::typical;
    double target = 0;  // the median library / baseline to reach; 0: none of its own
};

const std::vector<Case>& benchCases();

// The photograph that host thread `index` inspects in the thread benchmarks.
std::string threadPhoto(int index);

// Draws every photograph the benchmarks read into `folder`: the case photographs
// (PNG and JPEG), small warm-up photographs, and one photograph per host thread.
void drawPhotographs(const std::string& folder, int hostThreads);

enum class Variant { library, candidate, baseline };
const char* variantName(Variant variant);

struct Workbench {
    std::string folder;  // holds the photographs; outputs go below it
    QuenlarExports library;
    std::optional<QuenlarExports> candidate;  // a changed build timed beside the library
};

// The files one call of `c` writes into `outputFolder`.
std::string outputFile(const Case& c, const std::string& outputFolder);
std::string frameFile(const Case& c, const std::string& outputFolder);

// Runs `c` once on the photograph at `photoPath`; `phases` is filled by the
// baseline only. The arguments besides the paths are fixed: margins 24 and 16,
// halfSize 500, two short captions, captionNumber 1042.
CallOutcome runCall(const Workbench& bench, Variant variant, const Case& c, const std::string& photoPath,
                    const std::string& outputFolder, PhaseTimes* phases = nullptr);

}  // namespace bench
