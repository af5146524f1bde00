// quenlar-inspect overlay: one getStruct1 call.
#include "arguments.h"
#include "json.h"
#include "library.h"
#include "subcommands.h"
#include "written_files.h"

namespace inspect {

int runOverlay(const std::vector<std::string>& args) {
    const Command command{
        "overlay",
        {"PHOTO", "OUT"},
        LastPositional::one,
        "Writes PHOTO to OUT with every circle of radius 390 to 460 found in it drawn in red.",
        {},
        "Prints {\"written\": [OUT]}, or {\"written\": []} when nothing was written (an\n"
        "unreadable photograph, an unknown image format). Exits 0 when OUT was written, 1\n"
        "when not, 2 on a usage error."};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    const WrittenFiles files({positionals[1]});
    quenlar.getStruct1(positionals[0].c_str(), positionals[1].c_str());
    printLine("{\"written\": " + jsonList(files.written()) + "}");
    return files.wrote(positionals[1]) ? 0 : 1;
}

}  // namespace inspect
