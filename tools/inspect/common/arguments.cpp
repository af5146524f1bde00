#include "arguments.h"

#include "suggestion.h"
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

// Help is wrapped to this many columns, the width of the narrowest terminal
// in common use.
constexpr std::size_t helpWidth = 79;

}  // namespace

// `text` as words on lines of at most helpWidth columns, each line after the
// first indented by `indent` spaces (the first line starts at column `indent`).
std::string wrapText(const std::string& text, std::size_t indent) {
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::string word = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        start = space == std::string::npos ? text.size() : space + 1;
        if (word.empty()) continue;
        if (!line.empty() && indent + line.size() + 1 + word.size() > helpWidth) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

namespace {

std::string optionName(const Option& option) {
    std::string left = option.name;
    if (!isFlag(option)) left += std::string(" ") + option.value;
    return left;
}

// The option table: names in a column as wide as the longest that fits, the
// help wrapped beside them; a longer name has its help on the next line.
std::string optionRows(const Command& command) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& option : command.options)
        rows.emplace_back(optionName(option), option.help + defaultText(option));
    rows.emplace_back("-h, --help", "short help; --help the whole of it, with examples");
    constexpr std::size_t widest = 22;
    std::size_t width = 0;
    for (const auto& row : rows) {
        if (row.first.size() <= widest) width = std::max(width, row.first.size());
    }
    const std::size_t indent = 2 + width + 2;
    std::string text;
    for (const auto& [left, help] : rows) {
        text += "  " + left;
        if (left.size() > width) {
            text += "\n" + std::string(indent, ' ');
        } else {
            text += std::string(width - left.size() + 2, ' ');
        }
        text += wrapText(help, indent) + "\n";
    }
    return text;
}

// Paragraphs (separated by an empty line) rewrapped to helpWidth columns.
std::string reflowed(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
        out += (out.empty() ? "" : "\n\n") + wrapText(paragraph, 0);
        start = end + 2;
    }
    return out;
}

// The summary's first sentence, on one line.
std::string firstSentence(const char* summary) {
    std::string text = summary;
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::size_t end = text.find(". ");
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

}  // namespace

std::string usageLine(const Command& command) {
    std::string line = std::string("usage: ") + programName + " " + command.name;
    bool others = false;
    for (const Option& option : command.options) {
        if (option.required) {
            line += " " + optionName(option);
        } else {
            others = true;
        }
    }
    if (others) line += " [OPTIONS]";
    for (std::size_t i = 0; i < command.positionals.size(); ++i) {
        const bool last = i + 1 == command.positionals.size();
        std::string name = command.positionals[i];
        if (last && command.last != LastPositional::one) name += "...";
        line += " " + (last && command.last == LastPositional::anyNumber ? "[" + name + "]" : name);
    }
    return line;
}

std::string shortHelp(const Command& command) {
    return usageLine(command) + "\n\n" + wrapText(firstSentence(command.summary), 0) + "\n\noptions:\n" +
           optionRows(command) + "\n'" + programName + " " + command.name + " --help' says more, with examples.\n";
}

std::string longHelp(const Command& command) {
    std::string text = usageLine(command) + "\n\n" + reflowed(command.summary) + "\n\noptions:\n" + optionRows(command);
    if (!command.examples.empty()) {
        text += "\nexamples:\n";
        for (const Example& example : command.examples) {
            text += std::string("  ") + programName + " " + command.name + " " + example.arguments + "\n      " +
                    wrapText(example.does, 6) + "\n";
        }
    }
    return text + "\n" + reflowed(command.result) + "\n";
}

namespace {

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

bool parseArguments(const Command& command, const std::vector<std::string>& args,
                    std::vector<std::string>& positionals) {
    const std::string seeHelp = std::string(" (see '") + programName + " " + command.name + " --help')";
    std::vector<const Option*> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs((arg == "-h" ? shortHelp(command) : longHelp(command)).c_str(), stdout);
            return false;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(command.options.begin(), command.options.end(),
                                         [&](const Option& o) { return name == o.name; });
        if (option == command.options.end()) {
            std::vector<std::string> known = {"--help"};
            for (const Option& o : command.options) known.emplace_back(o.name);
            throw UsageError("unknown option " + name + didYouMean(name, known) + seeHelp);
        }
        if (isFlag(*option)) {
            if (equals != std::string::npos) {
                throw UsageError("option " + name + " takes no value");
            }
            store(*option, std::string(), positionals.size());
        } else if (equals != std::string::npos) {
            store(*option, arg.substr(equals + 1), positionals.size());
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            store(*option, args[++i], positionals.size());
        } else {
            throw UsageError("option " + name + " needs a value (" + option->value + ")");
        }
        given.push_back(&*option);
    }
    const std::size_t wanted = command.positionals.size();
    if (positionals.size() + (command.last == LastPositional::anyNumber ? 1 : 0) < wanted) {
        throw UsageError(std::string("missing argument ") + command.positionals[positionals.size()] + seeHelp);
    }
    if (positionals.size() > wanted && command.last == LastPositional::one) {
        throw UsageError("unexpected argument '" + positionals[wanted] + "'" + seeHelp);
    }
    for (const Option& option : command.options) {
        if (option.required && std::find(given.begin(), given.end(), &option) == given.end()) {
            throw UsageError(std::string("missing option ") + option.name + " " + option.value + seeHelp);
        }
    }
    return true;
}

}  // namespace inspect
