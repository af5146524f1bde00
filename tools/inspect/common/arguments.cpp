/*
 * Reads a subcommand's command line against its option table and writes the values straight into
 * the variables the table points to. The type of an option's destination decides how its text is
 * parsed, whether it takes a value and how the help describes its default. parseArguments walks
 * the arguments once, storing as it goes, and checks for missing positionals and required options
 * after the walk. Problems are thrown as UsageError, so destinations may already be partly filled
 * when one is raised.
 */
#include "arguments.h"

#include "usage_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

namespace inspect {

// Parsing into 64 bits first separates two complaints: 12x is not a whole number, while 3000000000
// is one that does not fit. Leading spaces and a plus sign are refused, since from_chars takes
// neither.
std::int32_t parseInt32(const std::string& option, const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Out of range is let through here because from_chars still moves stop past the digits, so a
    // number too long even for 64 bits gets the message about size below.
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
    // from_chars accepts the words inf and nan, hence the check that the value is finite.
    if (text.empty() || stop != end || error != std::errc() || !std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    return value;
}

void requireAtLeast(const char* option, double value, double least) {
    if (value < least) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", least);
        throw UsageError(std::string(option) + " must be at least " + buffer);
    }
}

namespace {

// The default is read through the destination pointer when the help is printed, so the caller must
// put defaults into its variables before parsing.
std::string defaultText(const Option& option) {
    if (option.required) return " (required)";
    // An option whose default is no value of its kind says it in its help.
    if (std::string(option.help).find("(default") != std::string::npos) return std::string();
    struct Visitor {
        std::string operator()(const std::string* text) const {
            return text->empty() ? std::string(" (default empty)") : " (default " + *text + ")";
        }
        std::string operator()(const std::int32_t* number) const {
            return " (default " + std::to_string(*number) + ")";
        }
        std::string operator()(const double* number) const {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", *number);
            return " (default " + std::string(buffer) + ")";
        }
        std::string operator()(const bool*) const { return std::string(); }
        std::string operator()(const std::vector<PlacedValue>*) const { return " (may be repeated)"; }
    };
    return std::visit(Visitor{}, option.destination);
}

bool isFlag(const Option& option) { return std::holds_alternative<bool*>(option.destination); }

// Only the last positional can repeat. With positionals OUTDIR and PHOTO, oneOrMore gives OUTDIR
// PHOTO... and anyNumber gives OUTDIR [PHOTO...].
std::string synopsis(const Command& command) {
    std::string line = std::string("usage: ") + programName + " " + command.name;
    for (std::size_t i = 0; i < command.positionals.size(); ++i) {
        const bool last = i + 1 == command.positionals.size();
        std::string name = command.positionals[i];
        if (last && command.last != LastPositional::one) name += "...";
        line += " " + (last && command.last == LastPositional::anyNumber ? "[" + name + "]" : name);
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
    // The widest left column sets where the descriptions start, two spaces after it: with a width
    // of 12, --help is followed by 8 spaces.
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& row : rows) {
        text += "  " + row.first + std::string(width - row.first.size() + 2, ' ') + row.second + "\n";
    }
    text += std::string("\n") + command.result + "\n";
    std::fputs(text.c_str(), stdout);
}

// A plain destination is overwritten, so the last use of a repeated option wins, while a
// PlacedValue list keeps them all in order. A flag ignores the text.
void store(const Option& option, const std::string& text, std::size_t positionalsBefore) {
    struct Visitor {
        const Option& option;
        const std::string& text;
        std::size_t positionalsBefore;
        void operator()(std::string* destination) const { *destination = text; }
        void operator()(std::int32_t* destination) const { *destination = parseInt32(option.name, text); }
        void operator()(double* destination) const { *destination = parseReal(option.name, text); }
        void operator()(bool* destination) const { *destination = true; }
        void operator()(std::vector<PlacedValue>* destination) const {
            destination->push_back({positionalsBefore, text});
        }
    };
    std::visit(Visitor{option, text, positionalsBefore}, option.destination);
}

}  // namespace

// The positionals vector should come in empty, because its size serves both as the count checked
// at the end and as the place recorded for repeatable options.
bool parseArguments(const Command& command, const std::vector<std::string>& args,
                    std::vector<std::string>& positionals) {
    const std::string seeHelp = std::string(" (see '") + programName + " " + command.name + " --help')";
    std::vector<const Option*> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone - counts as a positional. After -- everything does, which is how a positional
        // that starts with a dash can be given.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help returns at once, so it works without the required options and positionals that are
        // checked after the loop.
        if (arg == "--help" || arg == "-h") {
            printHelp(command);
            return false;
        }
        // The split is at the first equals sign, so --out=a=b stores a=b. Without one, substr
        // takes the whole argument as the name.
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
            store(*option, std::string(), positionals.size());
        } else if (equals != std::string::npos) {
            // An empty value can be given this way: --out= passes an empty string to store.
            store(*option, arg.substr(equals + 1), positionals.size());
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            // The next argument is consumed by advancing i. A single dash is allowed at its start,
            // so -5 works as a value, but one that begins with -- has to be joined with an equals
            // sign.
            store(*option, args[++i], positionals.size());
        } else {
            throw UsageError("option " + name + " needs a value (" + option->value + ")");
        }
        // Options are remembered by their address in command.options, which the check for required
        // options compares against.
        given.push_back(&*option);
    }
    const std::size_t wanted = command.positionals.size();
    // With anyNumber the last positional may be absent, so one is added to the count: two names
    // and one value pass. When too few are given, their count is also the index of the first
    // missing name.
    if (positionals.size() + (command.last == LastPositional::anyNumber ? 1 : 0) < wanted) {
        throw UsageError(std::string("missing argument ") + command.positionals[positionals.size()] +
                         seeHelp);
    }
    if (positionals.size() > wanted && command.last == LastPositional::one) {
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

}  // namespace inspect
