// libFuzzer target that reads its input as one call: what the photograph shows
// (frame size, discs, levels, background, grain, blur) and how it is stored,
// which export is called and with which arguments (margins, halfSize,
// saveFrame, captions, paths from a small set that includes paths no file can
// be written to). It draws the photograph, writes it, makes the call and checks
// the record and every file against what the written behaviour allows for the
// outcome. With QUENLAR_FUZZ_PRINT_OUTCOME set it prints each input and its
// outcome on standard error.
#include "call_checks.h"
#include "call_input.h"
#include "call_photograph.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string workFolder;
bool printOutcome = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
    fuzz::settleOpenCv(*argv);
    workFolder = fuzz::makeWorkFolder("quenlar-call-fuzz");
    printOutcome = std::getenv("QUENLAR_FUZZ_PRINT_OUTCOME") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CallInput input = fuzz::readCallInput(data, size);
    const fuzz::InFolder inFolder(workFolder);
    fuzz::resetWorkingFolder(input);
    fuzz::placePhotograph(input);
    if (printOutcome) std::fprintf(stderr, "input: %s\n", fuzz::describe(input).c_str());
    const std::string outcome = fuzz::callAndCheck(input);
    if (printOutcome) std::fprintf(stderr, "outcome: %s\n", outcome.c_str());
    return 0;
}
