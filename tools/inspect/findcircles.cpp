// quenlar-inspect findcircles: one findcircles call.
#include "arguments.h"
#include "file_problem.h"
#include "json.h"
#include "library.h"
#include "export_reason.h"
#include "record_job.h"
#include "subcommands.h"
#include "written_files.h"

namespace inspect {

// Makes one findcircles call through the loaded library, works out the reason for its outcome, and
// prints the record with that reason and the files written.
int runFindcircles(const std::vector<std::string>& args) {
    std::string closeUp, frame, caption1, caption2;
    bool saveFrame = false;
    // These values stand when the options are left out; a half size of 500 gives a close-up of
    // 1000 x 1000.
    std::int32_t cropX = 0, cropY = 0, halfSize = 500;
    // Holds pointers to the locals above, through which the parsed options arrive, so they must be
    // declared first and outlive it.
    const Command command{
        "findcircles",
        {"PHOTO"},
        LastPositional::one,
        "Finds the disc (radius 530 to 670) in PHOTO and writes its captioned close-up.",
        {{"--out", "CLOSEUP", &closeUp, true, "where the close-up is written"},
         {"--frame", "FRAME", &frame, true, "where the smoothed grey frame is saved when no disc is found"},
         {"--save-frame", nullptr, &saveFrame, false, "save the frame on success and after a failed retry as well"},
         {"--caption1", "TEXT", &caption1, false, "first caption of the close-up"},
         {"--caption2", "TEXT", &caption2, false, "second caption of the close-up"},
         {"--crop-x", "N", &cropX, false, "columns cut off at the left of the photograph"},
         {"--crop-y", "N", &cropY, false, "rows cut off at the top of the photograph"},
         {"--half-size", "N", &halfSize, false, "half the side of the square close-up"}},
        recordJobResult(),
        {{"photo.png --out closeup.png --frame frame.png",
          "the close-up of the disc; the smoothed grey frame instead when no disc is found"},
         {"p.png --out c.png --frame f.png --caption1 A-17",
          "captioned A-17 at the bottom left, the second caption left empty"},
         {"p.png --out c.png --frame f.png --crop-x 40",
          "40 columns of margin cut off at the left first (and the frame saved without them)"},
         {"p.png --out c.png --frame f.png --half-size 400", "an 800 x 800 close-up"}}};
    std::vector<std::string> positionals;
    // A false result ends the command with status 0 before the library is asked for.
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    // Built before the call and asked after it, so that it spans the time in which the two files
    // are written.
    const WrittenFiles files({closeUp, frame});
    InspectionResult record{};
    Reason reason = Reason::unreadable;
    {
        // Also covers the reason's search, which reads the photograph again; the block ends the
        // quiet before results are reported.
        const QuietStderr quiet;  // the decoders' own complaints; the program names the cause
        record = quenlar.findcircles(positionals[0].c_str(), nullptr, nullptr, closeUp.c_str(), frame.c_str(),
                                     saveFrame ? 1 : 0, caption1.c_str(), caption2.c_str(), cropX, cropY, halfSize);
        // Needs the same margins and half size as the call above, since other values could stop
        // the repeated search at a different step.
        reason = exportCallReason(record, positionals[0], cropX, cropY, InspectionCall::findcircles, halfSize);
    }
    const std::vector<std::string> written = files.written();
    printLine(recordJson(record, written, "findcircles_reason", reasonCode(reason)));
    // The two flags tell an unreadable photograph from outputs that could not be written; for
    // every other reason both are false.
    reportCallFiles("findcircles", positionals[0], reason == Reason::unreadable, reason == Reason::writeFailed,
                    {closeUp, frame}, written);
    // The exit status follows the record alone, not the reason or the list of files.
    return exitFor(record);
}

}  // namespace inspect
