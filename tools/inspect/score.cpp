// quenlar-inspect score: one getscore call.
#include "arguments.h"
#include "file_problem.h"
#include "json.h"
#include "library.h"
#include "export_reason.h"
#include "record_job.h"
#include "subcommands.h"
#include "written_files.h"

namespace inspect {

// Runs the library call once and derives three answers from it: the JSON line from the record, the
// reason and the files, the messages about files from the reason, and the exit status from the
// record alone.
int runScore(const std::vector<std::string>& args) {
    std::string out;
    std::int32_t number = 0, cropX = 0, cropY = 0;
    const Command command{"score",
                          {"PHOTO"},
                          LastPositional::one,
                          "Finds the disc in PHOTO, measures its sharpness (mean Sobel edge strength of the\n"
                          "blue channel, 0 to 255) and writes the disc square captioned with the score and N.",
                          {{"--out", "FILE", &out, true, "where the captioned disc square is written"},
                           {"--number", "N", &number, false, "number drawn as the second caption"},
                           {"--crop-x", "N", &cropX, false, "columns cut off at the left of the photograph"},
                           {"--crop-y", "N", &cropY, false, "rows cut off at the top of the photograph"}},
                          recordJobResult(),
                          {{"photo.png --out score.png --number 17", "the disc square captioned with its score and 17"},
                           {"photo.png --out score.png | jq .score", "only the score (-1 when no disc was found)"}}};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    // Set up before the call and queried after it, as the file in question is written in between.
    const WrittenFiles files({out});
    InspectionResult record{};
    // Declared outside the block, like record, because both are needed after stderr is restored.
    Reason reason = Reason::unreadable;
    {
        const QuietStderr quiet;  // the decoders' own complaints; the program names the cause
        record = quenlar.getscore(positionals[0].c_str(), nullptr, nullptr, out.c_str(), number, cropX, cropY);
        // Gets the same photograph and crop as the call, so that the reason describes that very
        // search. It runs while quiet is alive, which also covers decoder messages raised here.
        reason = exportCallReason(record, positionals[0], cropX, cropY, InspectionCall::getscore, 0);
    }
    // Taken once, so the JSON line and the file messages work from the same list.
    const std::vector<std::string> written = files.written();
    printLine(recordJson(record, written, "score_reason", reasonCode(reason)));
    // At most one of the two flags is true; a reason such as no disc found leaves both false.
    reportCallFiles("score", positionals[0], reason == Reason::unreadable, reason == Reason::writeFailed, {out},
                    written);
    return exitFor(record);
}

}  // namespace inspect
