// quenlar-inspect overlay: one getStruct1 call.
#include "arguments.h"
#include "file_problem.h"
#include "json.h"
#include "library.h"
#include "subcommands.h"
#include "written_files.h"

namespace inspect {

// The library call's result is not looked at: `files` says whether OUT was written, and that
// answer decides the JSON line and the exit status. The JSON line is printed on both outcomes,
// before any cause goes to stderr.
int runOverlay(const std::vector<std::string>& args) {
    const Command command{
        "overlay",
        {"PHOTO", "OUT"},
        LastPositional::one,
        "Writes PHOTO to OUT with every circle of radius 390 to 460 found in it drawn in red.",
        {},
        "Prints {\"written\": [OUT]}, or {\"written\": []} when nothing was written (an\n"
        "unreadable photograph, an unknown image format), with one line on stderr naming\n"
        "the file and why. Exits 0 when OUT was written, 1 when not, 2 on a usage error.",
        {{"photo.png overlay.png", "the photograph with every circle of radius 390 to 460 drawn in red"},
         {"photo.jpg overlay.jpg", "the same, written as a JPEG"}}};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    // Built before the library call and asked after it, so that it spans the write it is to tell
    // about.
    const WrittenFiles files({positionals[1]});
    {
        const QuietStderr quiet;  // the decoders' own complaints; the program names the cause
        quenlar.getStruct1(positionals[0].c_str(), positionals[1].c_str());
    }
    printLine("{\"written\": " + jsonList(files.written()) + "}");
    if (files.wrote(positionals[1])) return 0;
    // PHOTO is suspected first, and OUT is blamed only when nothing is wrong with PHOTO; when both
    // are bad, the one line on stderr names PHOTO.
    const std::string unreadable = readProblem(positionals[0]);
    if (!unreadable.empty()) {
        reportUnreadable("overlay", positionals[0], unreadable);
    } else {
        reportUnwritable("overlay", positionals[1], writeFailureCause(positionals[1]));
    }
    return 1;
}

}  // namespace inspect
