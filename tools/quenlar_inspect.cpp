// quenlar-inspect: runs one job of libQuenlar from the command line. The library
// is loaded at run time and its exports are bound by name, as a host binds them;
// every job prints its record as one JSON object on stdout.
//
// Exit status: 0 when the job succeeded (status 1), 1 when it did not (status -1,
// or no file written), 2 on a usage error (unknown subcommand or option, missing
// argument, bad number, library that cannot be loaded).
#include "quenlar.h"
#include "report.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* programName = "quenlar-inspect";

// A mistake in how the program was called, or a library it cannot load: one line
// on stderr and exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- the library ----------------------------------------------------------------

// The signatures come from the library's own header; nothing of it is linked.
using FindcirclesFn = decltype(&::findcircles);
using GetscoreFn = decltype(&::getscore);
using GetStruct1Fn = decltype(&::getStruct1);

// Plain pointers into the loaded library; they stay good because this program does not close the
// handle from openLibrary.
struct Library {
    FindcirclesFn findcircles;
    GetscoreFn getscore;
    GetStruct1Fn getStruct1;
};

constexpr const char* libraryName = "libQuenlar.so";

// An empty result means the link could not be read; openLibrary then skips its last attempt.
std::string executableDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// QUENLAR_LIBRARY names the file to load when set. Otherwise the library is
// loaded by name (LD_LIBRARY_PATH, then the program's RUNPATH $ORIGIN, then the
// system's directories), and failing that from the program's own directory.
void* openLibrary() {
    // An empty variable counts as unset. Once it names a file there is no fallback, so a wrong
    // path is reported instead of another library being used unnoticed. RTLD_NOW resolves the
    // library's symbols here, so an unresolved one fails the load and not a later call.
    if (const char* chosen = std::getenv("QUENLAR_LIBRARY"); chosen != nullptr && *chosen) {
        if (void* handle = dlopen(chosen, RTLD_NOW | RTLD_LOCAL)) return handle;
        throw UsageError(std::string("cannot load the library QUENLAR_LIBRARY names: ") + dlerror());
    }
    if (void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL)) return handle;
    // Copied at once: a further dlopen replaces dlerror's text, and the final message gives the
    // reason of this first attempt.
    const std::string byName = dlerror();
    const std::string directory = executableDirectory();
    if (!directory.empty()) {
        const std::string besideProgram = directory + "/" + libraryName;
        if (void* handle = dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    throw UsageError("cannot load " + std::string(libraryName) + ": " + byName);
}

template <typename Function>
Function bind(void* handle, const char* name) {
    // The compiler cannot check the cast below: Function must be the type the library's header
    // declares for the export called name.
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw UsageError(std::string(libraryName) + " has no export " + name);
    }
    return reinterpret_cast<Function>(symbol);
}

// Loaded on first use, so that --help and sample work without the library.
const Library& library() {
    // The initialiser runs once, even with several threads asking; if it throws, the variable
    // stays unset and a later call would try again. runBatch calls library() before it starts its
    // workers, so load errors surface on the main thread, where main catches them.
    static const Library bound = [] {
        void* handle = openLibrary();
        return Library{bind<FindcirclesFn>(handle, "findcircles"),
                       bind<GetscoreFn>(handle, "getscore"),
                       bind<GetStruct1Fn>(handle, "getStruct1")};
    }();
    return bound;
}

// ---- numbers and JSON -----------------------------------------------------------

std::int32_t parseInt32(const std::string& option, const std::string& text) {
    // Parsed into 64 bits, so that 3000000000 is read whole and then refused for its size, not as
    // malformed text.
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading plus or blank, and the stop test refuses trailing text such as
    // the x in 12x. A value too large even for 64 bits passes this test because it is well formed;
    // the next one gives the fitting message.
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    if (error == std::errc::result_out_of_range || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        throw UsageError(option + ": '" + text + "' does not fit in 32 bits");
    }
    return static_cast<std::int32_t>(value);
}

double parseReal(const std::string& option, const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads inf and nan, which isfinite turns away. requireAtLeast relies on this,
    // as a NaN would pass its comparison.
    if (text.empty() || stop != end || error != std::errc() || !std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    return value;
}

// The shortest text that reads back as the same double, always with a decimal
// point or exponent so that it stays a floating-point number ("-1.0", not "-1").
std::string formatReal(double value) {
    // JSON has no infinity or NaN, so these become null; the CSV score column uses the same text.
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars writes 6 as "6", which gains ".0" here; "0.5" and "1e+30" already carry a mark and
    // stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

// No items give "[]", so the "written" key holds a list even when no file was written.
std::string jsonList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        list += (i ? ", " : "") + jsonString(items[i]);
    }
    return list + "]";
}

// Score goes through formatReal and prints as -1.0 for -1, while status and radius print as
// integers.
std::string recordJson(const InspectionResult& record, const std::vector<std::string>& written) {
    return "{\"status\": " + std::to_string(record.status) + ", \"score\": " +
           formatReal(record.score) + ", \"radius\": " + std::to_string(record.radius) +
           ", \"written\": " + jsonList(written) + "}";
}

// The flush hands the line over at once, even where stdout is a pipe or a file and would be
// buffered.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// ---- files written ----------------------------------------------------------------

// Remembers the state of some paths before a call, to tell afterwards which of
// them the call wrote: new files, and files whose time, size or inode changed.
class WrittenFiles {
public:
    // Must run after parsing has filled the paths and before the library call, since it takes the
    // picture to compare with. Empty paths are dropped, and a path given twice, such as one file
    // for both --out and --frame, is kept once so that it is listed once.
    explicit WrittenFiles(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            if (std::find_if(before_.begin(), before_.end(),
                             [&](const Entry& e) { return e.path == path; }) != before_.end())
                continue;
            before_.push_back({path, stateOf(path)});
        }
    }

    // Looks at the disk anew on each call and returns paths in the order the constructor got them.
    // A file deleted since then is not listed, because now.exists is false.
    std::vector<std::string> written() const {
        std::vector<std::string> paths;
        for (const Entry& entry : before_) {
            const State now = stateOf(entry.path);
            // A path without a file before has exists false in its stored state, so creation alone
            // makes the two states differ.
            if (now.exists && !(entry.state == now)) paths.push_back(entry.path);
        }
        return paths;
    }

    // The comparison is on text, so path must be spelt as it was for the constructor: "./a.png"
    // does not match "a.png".
    bool wrote(const std::string& path) const {
        const std::vector<std::string> paths = written();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

private:
    struct State {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        bool operator==(const State& o) const {
            // A file rewritten in place within the same second and at the same size is told apart
            // by the nanoseconds alone.
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
                   seconds == o.seconds && nanoseconds == o.nanoseconds;
        }
    };
    struct Entry {
        std::string path;
        State state;
    };

    static State stateOf(const std::string& path) {
        struct stat info {};
        // stat follows links. A folder, a device or a path that cannot be examined yields the
        // default State, the same as no file.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return State{};
        return State{true, info.st_dev, info.st_ino, info.st_size,
                     static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
    }

    std::vector<Entry> before_;
};

// ---- argument tables --------------------------------------------------------------

// An option's kind follows from its destination: text, 32-bit integer, real
// number, or a flag that takes no value.
using Destination = std::variant<std::string*, std::int32_t*, double*, bool*>;

// One row of a command's table. The destination must stay alive through parsing; the run functions
// point it at their own locals. The value member may be null for a flag, so test isFlag before
// reading it.
struct Option {
    const char* name;   // "--out"
    const char* value;  // what the help calls the value ("FILE"); unused for a flag
    Destination destination;
    bool required;
    const char* help;
};

// parseArguments and the help read the same table, so an option added to it is parsed and
// documented together.
struct Command {
    const char* name;
    std::vector<const char*> positionals;  // names, in order
    bool lastRepeats;                      // the last positional takes one or more
    const char* summary;
    std::vector<Option> options;
    const char* result;  // what the job prints and how it exits
};

// The default shown is the value now behind the destination pointer, so changing an initialiser in
// a run function changes the help with it. std::visit wants a handler for each alternative of
// Destination: a new kind of option does not compile until it has one here and in store.
std::string defaultText(const Option& option) {
    if (option.required) return " (required)";
    struct Visitor {
        std::string operator()(const std::string* text) const {
            return text->empty() ? std::string(" (default empty)") : " (default " + *text + ")";
        }
        std::string operator()(const std::int32_t* number) const {
            return " (default " + std::to_string(*number) + ")";
        }
        std::string operator()(const double* number) const {
            char buffer[32];
            // %g drops needless zeros, so 6.0 is shown as 6, unlike formatReal.
            std::snprintf(buffer, sizeof buffer, "%g", *number);
            return " (default " + std::string(buffer) + ")";
        }
        std::string operator()(const bool*) const { return std::string(); }
    };
    return std::visit(Visitor{}, option.destination);
}

bool isFlag(const Option& option) { return std::holds_alternative<bool*>(option.destination); }

// For batch this begins "usage: quenlar-inspect batch PHOTO... --out DIR [--jobs N]": the dots
// mark a repeating last positional, the brackets an option that may be left out.
std::string synopsis(const Command& command) {
    std::string line = std::string("usage: ") + programName + " " + command.name;
    for (std::size_t i = 0; i < command.positionals.size(); ++i) {
        line += std::string(" ") + command.positionals[i];
        if (command.lastRepeats && i + 1 == command.positionals.size()) line += "...";
    }
    for (const Option& option : command.options) {
        std::string text = option.name;
        if (!isFlag(option)) text += std::string(" ") + option.value;
        line += option.required ? " " + text : " [" + text + "]";
    }
    return line;
}

void printHelp(const Command& command) {
    std::string text = synopsis(command) + "\n\n" + command.summary + "\n\noptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& option : command.options) {
        std::string left = option.name;
        if (!isFlag(option)) left += std::string(" ") + option.value;
        rows.emplace_back(left, option.help + defaultText(option));
    }
    rows.emplace_back("--help", "show this help");
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& row : rows) {
        // The longest left column sets the width, and two blanks follow it. For batch that is
        // "--save-frame" with 12 characters, so "--help" with 6 gets 8 blanks.
        text += "  " + row.first + std::string(width - row.first.size() + 2, ' ') + row.second + "\n";
    }
    text += std::string("\n") + command.result + "\n";
    std::fputs(text.c_str(), stdout);
}

// The destination's type chooses the conversion. A text that does not convert throws a UsageError
// naming the option and leaves the destination as it was. A flag ignores text.
void store(const Option& option, const std::string& text) {
    struct Visitor {
        const Option& option;
        const std::string& text;
        void operator()(std::string* destination) const { *destination = text; }
        void operator()(std::int32_t* destination) const { *destination = parseInt32(option.name, text); }
        void operator()(double* destination) const { *destination = parseReal(option.name, text); }
        void operator()(bool* destination) const { *destination = true; }
    };
    std::visit(Visitor{option, text}, option.destination);
}

// Fills the command's destinations from `args` and returns the positional
// arguments; returns false, having printed the help, on --help.
bool parseArguments(const Command& command, const std::vector<std::string>& args,
                    std::vector<std::string>& positionals) {
    const std::string seeHelp = std::string(" (see '") + programName + " " + command.name + " --help')";
    // Holds addresses of elements of command.options, which stay valid because command is const
    // here and its vector cannot grow. The check for required options at the end compares these
    // addresses.
    std::vector<const Option*> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty string count as positionals, and so does what follows "--",
        // which lets a photograph whose name starts with a dash be given.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Answered before the checks for missing arguments, so that asking for help needs nothing
        // else on the line. Arguments further left have been handled by then, and an error in one
        // of them comes first.
        if (arg == "--help" || arg == "-h") {
            printHelp(command);
            return false;
        }
        // Split at the first equals sign: "--caption1=a=b" has the value "a=b". Without one,
        // equals is npos and substr takes the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(command.options.begin(), command.options.end(),
                                         [&](const Option& o) { return name == o.name; });
        if (option == command.options.end()) {
            throw UsageError("unknown option " + name + seeHelp);
        }
        if (isFlag(*option)) {
            if (equals != std::string::npos) {
                throw UsageError("option " + name + " takes no value");
            }
            store(*option, std::string());
        } else if (equals != std::string::npos) {
            store(*option, arg.substr(equals + 1));
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            // ++i consumes the value, so the loop does not see it again. "--crop-x -5" works,
            // since one dash is accepted; a next argument with two dashes is taken to be another
            // option, so such a value has to be attached, as in "--out=--name".
            store(*option, args[++i]);
        } else {
            throw UsageError("option " + name + " needs a value (" + option->value + ")");
        }
        // An option given twice is stored twice, so the last value wins.
        given.push_back(&*option);
    }
    const std::size_t wanted = command.positionals.size();
    // The number of positionals received is also the index of the first one lacking: overlay with
    // one argument reports OUT.
    if (positionals.size() < wanted) {
        throw UsageError(std::string("missing argument ") + command.positionals[positionals.size()] +
                         seeHelp);
    }
    if (positionals.size() > wanted && !command.lastRepeats) {
        throw UsageError("unexpected argument '" + positionals[wanted] + "'" + seeHelp);
    }
    for (const Option& option : command.options) {
        if (option.required && std::find(given.begin(), given.end(), &option) == given.end()) {
            throw UsageError(std::string("missing option ") + option.name + " " + option.value +
                             seeHelp);
        }
    }
    return true;
}

void requireAtLeast(const char* option, double value, double least) {
    // A 32-bit integer converts to double exactly, so the comparison is exact for integer options
    // too.
    if (value < least) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", least);
        throw UsageError(std::string(option) + " must be at least " + buffer);
    }
}

// OpenCV's messages run over several lines; stderr gets the first non-empty one.
std::string firstLine(const std::string& text) {
    std::size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) return std::string();
    // Without a further line end find_first_of gives npos; npos - start still exceeds what is
    // left, and substr stops at the end of the text.
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// A status other than 1 gives 1; the value 2 is left to main for usage errors.
int exitFor(const InspectionResult& record) { return record.status == 1 ? 0 : 1; }

// ---- findcircles, score, overlay ------------------------------------------------

const char* const recordResult =
    "Prints {\"status\": S, \"score\": X, \"radius\": R, \"written\": [FILE...]}: the record\n"
    "the library returns and the files the call wrote. Exits 0 when status is 1, 1 when\n"
    "it is -1, 2 on a usage error. Loads libQuenlar.so by name (QUENLAR_LIBRARY overrides);\n"
    "findcircles appends errors to \"D:/1.log\" when a folder \"D:\" exists in the working\n"
    "directory.";

// The variables come before the command because its table points at them. The steps must keep
// their order: parse, load the library, record the state of the files, call, compare. The other
// two library jobs, score and overlay, follow the same pattern.
int runFindcircles(const std::vector<std::string>& args) {
    std::string closeUp, frame, caption1, caption2;
    bool saveFrame = false;
    std::int32_t cropX = 0, cropY = 0, halfSize = 500;
    const Command command{
        "findcircles",
        {"PHOTO"},
        false,
        "Finds the disc (radius 530 to 670) in PHOTO and writes its captioned close-up.",
        {{"--out", "CLOSEUP", &closeUp, true, "where the close-up is written"},
         {"--frame", "FRAME", &frame, true,
          "where the smoothed grey frame is saved when no disc is found"},
         {"--save-frame", nullptr, &saveFrame, false,
          "save the frame on success and after a failed retry as well"},
         {"--caption1", "TEXT", &caption1, false, "first caption of the close-up"},
         {"--caption2", "TEXT", &caption2, false, "second caption of the close-up"},
         {"--crop-x", "N", &cropX, false, "columns cut off at the left of the photograph"},
         {"--crop-y", "N", &cropY, false, "rows cut off at the top of the photograph"},
         {"--half-size", "N", &halfSize, false, "half the side of the square close-up"}},
        recordResult};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    const WrittenFiles files({closeUp, frame});
    // The c_str pointers refer to locals that outlive the call. A caption not given goes in as an
    // empty string, not as a null pointer.
    const InspectionResult record =
        quenlar.findcircles(positionals[0].c_str(), nullptr, nullptr, closeUp.c_str(), frame.c_str(),
                            saveFrame ? 1 : 0, caption1.c_str(), caption2.c_str(), cropX, cropY,
                            halfSize);
    printLine(recordJson(record, files.written()));
    return exitFor(record);
}

int runScore(const std::vector<std::string>& args) {
    std::string out;
    std::int32_t number = 0, cropX = 0, cropY = 0;
    const Command command{
        "score",
        {"PHOTO"},
        false,
        "Finds the disc in PHOTO, measures its sharpness (mean Sobel edge strength of the\n"
        "blue channel, 0 to 255) and writes the disc square captioned with the score and N.",
        {{"--out", "FILE", &out, true, "where the captioned disc square is written"},
         {"--number", "N", &number, false, "number drawn as the second caption"},
         {"--crop-x", "N", &cropX, false, "columns cut off at the left of the photograph"},
         {"--crop-y", "N", &cropY, false, "rows cut off at the top of the photograph"}},
        recordResult};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    const WrittenFiles files({out});
    const InspectionResult record =
        quenlar.getscore(positionals[0].c_str(), nullptr, nullptr, out.c_str(), number, cropX, cropY);
    // Printed whatever the status, so a caller gets a JSON line for a failed job too.
    printLine(recordJson(record, files.written()));
    return exitFor(record);
}

int runOverlay(const std::vector<std::string>& args) {
    const Command command{
        "overlay",
        {"PHOTO", "OUT"},
        false,
        "Writes PHOTO to OUT with every circle of radius 390 to 460 found in it drawn in red.",
        {},
        "Prints {\"written\": [OUT]}, or {\"written\": []} when nothing was written (an\n"
        "unreadable photograph, an unknown image format). Exits 0 when OUT was written, 1\n"
        "when not, 2 on a usage error."};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    const Library& quenlar = library();
    const WrittenFiles files({positionals[1]});
    // The outcome is judged by comparing the file before and after; nothing the call might return
    // is read.
    quenlar.getStruct1(positionals[0].c_str(), positionals[1].c_str());
    printLine("{\"written\": " + jsonList(files.written()) + "}");
    return files.wrote(positionals[1]) ? 0 : 1;
}

// ---- sample -----------------------------------------------------------------------

int runSample(const std::vector<std::string>& args) {
    std::int32_t radius = 600, width = 1600, height = 1400, seed = 42;
    double blur = 0, noise = 6;
    const Command command{
        "sample",
        {"OUT"},
        false,
        "Draws a synthetic photograph: a bright disc (level 230) at the centre of a dark\n"
        "frame (level 20), optionally blurred, with Gaussian grain from a fixed seed.",
        {{"--radius", "R", &radius, false, "radius of the disc in pixels"},
         {"--width", "W", &width, false, "width of the photograph"},
         {"--height", "H", &height, false, "height of the photograph"},
         {"--blur", "S", &blur, false, "sigma of a Gaussian blur of the disc, 0 for none"},
         {"--noise", "N", &noise, false, "standard deviation of the grain"},
         {"--seed", "K", &seed, false, "seed of the grain"}},
        "Prints {\"written\": [OUT]}. Exits 0 when OUT was written, 1 when it could not be,\n"
        "2 on a usage error."};
    std::vector<std::string> positionals;
    if (!parseArguments(command, args, positionals)) return 0;
    requireAtLeast("--radius", radius, 1);
    requireAtLeast("--width", width, 1);
    requireAtLeast("--height", height, 1);
    requireAtLeast("--blur", blur, 0);
    requireAtLeast("--noise", noise, 0);
    const std::string& out = positionals[0];
    const WrittenFiles files({out});
    std::string problem;
    try {
        // Drawn in floating point, so blur and grain are not clipped before the
        // final rounding to 8 bits.
        cv::Mat photograph(height, width, CV_32FC3, cv::Scalar::all(20));
        cv::circle(photograph, cv::Point(width / 2, height / 2), radius, cv::Scalar::all(230),
                   cv::FILLED, cv::LINE_AA);
        // The blur precedes the grain, which therefore stays sharp. The empty size makes OpenCV
        // work out the kernel from sigma.
        if (blur > 0) cv::GaussianBlur(photograph, photograph, cv::Size(0, 0), blur);
        if (noise > 0) {
            cv::Mat grain(photograph.size(), photograph.type());
            // The generator is made anew from seed on each run, so equal options repeat the same
            // grain. The cast maps negative seeds to large unsigned ones.
            cv::RNG rng(static_cast<std::uint32_t>(seed));
            rng.fill(grain, cv::RNG::NORMAL, 0, noise);
            photograph += grain;
        }
        cv::Mat bytes;
        // Values are rounded and held to 0 to 255: a disc pixel of 230 with grain of +40 becomes
        // 255 and does not wrap.
        photograph.convertTo(bytes, CV_8UC3);
        // imwrite may return false or throw, for instance on an extension it has no encoder for.
        // Both ways fill problem, and the JSON line is still printed after the message.
        if (!cv::imwrite(out, bytes)) problem = "the image writer failed";
    } catch (const std::exception& error) {
        problem = firstLine(error.what());
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: sample: cannot write %s: %s\n", programName, out.c_str(),
                     problem.c_str());
    }
    printLine("{\"written\": " + jsonList(files.written()) + "}");
    return files.wrote(out) ? 0 : 1;
}

// ---- batch ------------------------------------------------------------------------

// Progress on stderr: a line rewritten in place on a terminal, one line per
// finished photograph otherwise.
class Progress {
public:
    explicit Progress(std::size_t total)
        : total_(total), live_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

    // Workers call this concurrently; the lock covers the count, the text and the output, so lines
    // do not mix. It must be called once per photograph: with done_ beyond total_ the subtraction
    // in timeLeft would wrap.
    void finishedOne() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        // 10 photographs in 4 seconds give 2.50/s; with 15 to go, timeLeft then says 6s.
        const double rate = seconds > 0 ? done_ / seconds : 0;
        char line[160];
        std::snprintf(line, sizeof line, "batch: %zu/%zu photographs, %.2f/s, %s left", done_, total_,
                      rate, timeLeft(rate).c_str());
        if (live_) {
            // The carriage return goes back to the start of the line, and padding to 70 characters
            // wipes the tail of a longer earlier text. The line end comes with the last
            // photograph, so that later messages start on a line of their own.
            std::fprintf(stderr, "\r%-70s", line);
            if (done_ == total_) std::fputc('\n', stderr);
        } else {
            std::fprintf(stderr, "%s\n", line);
        }
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;

    // Runs while finishedOne holds mutex_ and must not lock it again, since std::mutex is not
    // recursive.
    std::string timeLeft(double rate) const {
        if (done_ == total_) return "0s";
        if (rate <= 0) return "?";
        const long seconds = std::lround((total_ - done_) / rate);
        char text[32];
        if (seconds >= 60) {
            // 125 seconds become 2m05s; below a minute the plain count is used.
            std::snprintf(text, sizeof text, "%ldm%02lds", seconds / 60, seconds % 60);
        } else {
            std::snprintf(text, sizeof text, "%lds", seconds);
        }
        return text;
    }

    std::mutex mutex_;
    std::size_t done_ = 0;
    const std::size_t total_;
    const bool live_;
    const Clock::time_point start_;
};

struct BatchRow {
    InspectionResult found;
    InspectionResult scored;
    std::vector<std::string> written;  // file names inside the output folder
};

std::string csvField(const std::string& text) {
    // Names without a comma, quote or line break stay bare. The others are wrapped in quotes with
    // inner quotes doubled, so that a path holding a comma still fills one column.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

// Prepares the folder, lets the workers fill rows, then writes the summary, the report and the
// JSON line from one thread. With more than one worker the library's exports are called from
// several threads at once.
int runBatch(const std::vector<std::string>& args) {
    std::string outDir;
    std::int32_t jobs = 0;
    std::int32_t cropX = 0, cropY = 0;
    bool saveFrame = false;
    const Command command{
        "batch",
        {"PHOTO"},
        true,
        "Runs findcircles and score on every PHOTO with parallel workers and writes\n"
        "DIR/summary.csv in input order: photo, findcircles_status, radius, score_status,\n"
        "score, written (the files written into DIR, separated by ';'). The outputs of\n"
        "photograph number I are DIR/I-NAME-closeup.png, -frame.png and -score.png; the\n"
        "close-up has half size 500 and empty captions, the score caption is I.",
        {{"--out", "DIR", &outDir, true, "folder of the outputs and summary.csv, made if missing"},
         {"--jobs", "N", &jobs, false, "number of parallel workers, 0 for one per processor"},
         {"--save-frame", nullptr, &saveFrame, false, "findcircles saves the frame on success too"},
         {"--crop-x", "N", &cropX, false, "columns cut off at the left of every photograph"},
         {"--crop-y", "N", &cropY, false, "rows cut off at the top of every photograph"}},
        "Prints {\"photos\": N, \"succeeded\": S, \"failed\": F, \"summary\": CSV}, where a\n"
        "photograph succeeded when both jobs gave status 1. Exits 0 when none failed, 1 when\n"
        "some did or the summary cannot be written, 2 on a usage error."};
    std::vector<std::string> photos;
    if (!parseArguments(command, args, photos)) return 0;
    requireAtLeast("--jobs", jobs, 0);
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    if (jobs == 0) jobs = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const Library& quenlar = library();

    std::error_code error;
    fs::create_directories(outDir, error);
    // The folder itself is tested and not error, as one that existed before serves equally well.
    if (!fs::is_directory(outDir)) {
        std::fprintf(stderr, "%s: batch: cannot make the folder %s\n", programName, outDir.c_str());
        return 1;
    }

    // Numbered names keep photographs of the same name in different folders apart.
    const int digits = static_cast<int>(std::to_string(photos.size()).size());
    auto outputName = [&](std::size_t index, const char* suffix) {
        char number[16];
        std::snprintf(number, sizeof number, "%0*zu", digits, index + 1);
        return std::string(number) + "-" + fs::path(photos[index]).stem().string() + suffix;
    };

    std::error_code sizeError;
    const auto logSize = fs::file_size("D:/1.log", sizeError);
    // Marks where this run's log lines will begin; it has to be taken before the workers start.
    // When the size cannot be read, as with no log yet, reading starts at 0.
    const std::uintmax_t logStart = sizeError ? 0 : logSize;
    // Given its full size now: the workers write to different elements without a lock and hold
    // references, so the vector must not grow while they run.
    std::vector<BatchRow> rows(photos.size());
    // Called by a worker once its row is complete, and again for the report after the joins. The
    // path of the frame is filled in whether or not that file was written.
    auto reportRow = [&](std::size_t i) {
        return inspect::ReportRow{i + 1, photos[i], rows[i].found.status, rows[i].found.radius,
                                  rows[i].scored.status, rows[i].scored.score, rows[i].written,
                                  (fs::path(outDir) / outputName(i, "-frame.png")).string()};
    };
    std::atomic<std::size_t> next{0};
    Progress progress(photos.size());
    auto work = [&] {
        // The atomic increment hands an index to one worker. A worker stops when the number it
        // draws lies past the last photograph.
        for (std::size_t i = next++; i < photos.size(); i = next++) {
            // The order close-up, frame, score is shared by names, paths and the loops over k.
            // paths[0] to paths[2] go to the calls below by position, and the written column lists
            // the files in this order.
            const std::string names[] = {outputName(i, "-closeup.png"), outputName(i, "-frame.png"),
                                         outputName(i, "-score.png")};
            std::string paths[3];
            for (int k = 0; k < 3; ++k) {
                paths[k] = (fs::path(outDir) / names[k]).string();
                std::error_code ignored;
                fs::remove(paths[k], ignored);  // what exists afterwards was written now
            }
            BatchRow& row = rows[i];
            row.found = quenlar.findcircles(photos[i].c_str(), nullptr, nullptr, paths[0].c_str(),
                                            paths[1].c_str(), saveFrame ? 1 : 0, "", "", cropX, cropY,
                                            500);
            // Runs whatever findcircles returned, so a row can hold one success and one failure.
            // The caption number matches the number in the file names.
            row.scored = quenlar.getscore(photos[i].c_str(), nullptr, nullptr, paths[2].c_str(),
                                          static_cast<std::int32_t>(i + 1), cropX, cropY);
            for (int k = 0; k < 3; ++k) {
                std::error_code ignored;
                if (fs::is_regular_file(paths[k], ignored)) row.written.push_back(names[k]);
            }
            // Made on the worker, so this work runs in parallel too and is done before the
            // photograph counts as finished.
            inspect::makeThumbnails(reportRow(i), outDir);
            progress.finishedOne();
        }
    };
    // The calling thread is a worker itself, which is why the loop starts at 1: --jobs 1 starts no
    // thread, and 8 jobs for 3 photographs start 2.
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(jobs), photos.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    // Once the workers are joined, rows is complete and the code below can read it without a lock.
    for (std::thread& thread : threads) thread.join();

    const std::string summaryPath = (fs::path(outDir) / "summary.csv").string();
    std::ofstream summary(summaryPath, std::ios::binary | std::ios::trunc);
    summary << "photo,findcircles_status,radius,score_status,score,written\n";
    std::size_t succeeded = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const BatchRow& row = rows[i];
        summary << csvField(photos[i]) << ',' << row.found.status << ',' << row.found.radius << ','
                << row.scored.status << ',' << formatReal(row.scored.score) << ','
                << csvField(joined(row.written, ";")) << '\n';
        if (row.found.status == 1 && row.scored.status == 1) ++succeeded;
    }
    summary.close();
    // Tested after close, which flushes what is still buffered, so a full disk may show only then.
    // The stream also remembers a failed open or an earlier failed write.
    if (!summary) {
        std::fprintf(stderr, "%s: batch: cannot write %s\n", programName, summaryPath.c_str());
        return 1;
    }
    std::vector<std::string> logLines;
    {
        std::ifstream log("D:/1.log", std::ios::binary);
        // If the log could not be opened the stream has failed already, the seek does nothing and
        // the loop yields no lines.
        log.seekg(static_cast<std::streamoff>(logStart));
        for (std::string line; std::getline(log, line);) logLines.push_back(line);
    }
    std::vector<inspect::ReportRow> reportRows;
    for (std::size_t i = 0; i < photos.size(); ++i) reportRows.push_back(reportRow(i));
    // A report that cannot be written is mentioned on stderr and leaves the exit status alone,
    // unlike the summary above, which ends the job with 1.
    const inspect::ReportOutcome report = inspect::writeReport(reportRows, outDir, logLines);
    std::fprintf(stderr, "report: %s\n", report.written ? report.path.c_str() : report.problem.c_str());
    const std::size_t failed = photos.size() - succeeded;
    printLine("{\"photos\": " + std::to_string(photos.size()) + ", \"succeeded\": " +
              std::to_string(succeeded) + ", \"failed\": " + std::to_string(failed) +
              ", \"summary\": " + jsonString(summaryPath) + "}");
    return failed == 0 ? 0 : 1;
}

// ---- subcommands ------------------------------------------------------------------

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* summary;
};

// main dispatches from this table and printOverview lists it in this order, so a new subcommand
// needs one row here.
const Subcommand subcommands[] = {
    {"findcircles", runFindcircles, "find the disc and write its captioned close-up"},
    {"score", runScore, "measure the sharpness of the disc and write the scored square"},
    {"overlay", runOverlay, "draw every circle of radius 390 to 460 onto the photograph"},
    {"sample", runSample, "draw a synthetic photograph of a bright disc"},
    {"batch", runBatch, "run findcircles and score on many photographs in parallel"},
};

void printOverview(std::FILE* to) {
    std::string text = std::string("usage: ") + programName + " SUBCOMMAND ARGUMENTS...\n\n" +
                       "Runs one job of libQuenlar and prints its record as JSON.\n\nsubcommands:\n";
    for (const Subcommand& sub : subcommands) {
        char line[128];
        // Names are padded to 12 columns. snprintf cuts the line at 127 characters, its line end
        // included, so the summaries must stay short.
        std::snprintf(line, sizeof line, "  %-12s %s\n", sub.name, sub.summary);
        text += line;
    }
    text += std::string("\n'") + programName + " SUBCOMMAND --help' describes each one.\n";
    std::fputs(text.c_str(), to);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) {
            throw UsageError(std::string("missing subcommand (see '") + programName + " --help')");
        }
        const std::string name = argv[1];
        if (name == "--help" || name == "-h" || name == "help") {
            printOverview(stdout);
            return 0;
        }
        // argc is at least 2 here, so the range is valid; a bare subcommand gives an empty args.
        const std::vector<std::string> args(argv + 2, argv + argc);
        for (const Subcommand& sub : subcommands) {
            if (name != sub.name) continue;
            try {
                return sub.run(args);
            } catch (const UsageError& error) {
                // Puts the subcommand in front, as in "quenlar-inspect: sample: --radius must be
                // at least 1". Being thrown from a handler, it goes on to the outer handlers
                // below.
                throw UsageError(std::string(sub.name) + ": " + error.what());
            }
        }
        throw UsageError("unknown subcommand '" + name + "' (see '" + programName + " --help')");
    } catch (const UsageError& error) {
        // This handler has to stand before the next one: UsageError is a std::exception too and
        // would otherwise end with 1 instead of 2.
        std::fprintf(stderr, "%s: %s\n", programName, error.what());
        return 2;
    } catch (const std::exception& error) {
        // Out of memory, no threads to be had, a failing file system.
        std::fprintf(stderr, "%s: %s\n", programName, firstLine(error.what()).c_str());
        return 1;
    }
}
