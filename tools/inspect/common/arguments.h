// Option tables of the subcommands: parsing, the help text and number checks.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace inspect {

// A value of an option that may be given more than once, with its place among the
// positional arguments: `after` of them came before it on the command line.
struct PlacedValue {
    std::size_t after;
    std::string value;
};

// An option's kind follows from its destination: text, 32-bit integer, real
// number, a flag that takes no value, or a repeatable option whose values keep
// their places.
using Destination = std::variant<std::string*, std::int32_t*, double*, bool*, std::vector<PlacedValue>*>;

struct Option {
    const char* name;   // "--out"
    const char* value;  // what the help calls the value ("FILE"); unused for a flag
    Destination destination;
    bool required;
    const char* help;
};

// How many values the last positional argument takes.
enum class LastPositional {
    one,        // exactly one
    oneOrMore,  // one or more: NAME...
    anyNumber,  // none or more: [NAME...]
};

// One example of the long help: the arguments after the program's name, and
// what that call does.
struct Example {
    const char* arguments;
    const char* does;
};

struct Command {
    const char* name;
    std::vector<const char*> positionals;  // names, in order
    LastPositional last;
    const char* summary;  // its first sentence is the short help's description
    std::vector<Option> options;
    const char* result;  // what the job prints and how it exits
    std::vector<Example> examples;
};

// `text` as words on lines of at most 79 columns, each line after the first
// indented by `indent` spaces (the first starts at column `indent`).
std::string wrapText(const std::string& text, std::size_t indent);

// The short usage line: the program, the subcommand, its required options,
// [OPTIONS] when it has others, and its positional arguments.
std::string usageLine(const Command& command);

// The short help (-h): the usage line, the summary's first sentence and the
// options; the long help (--help) adds the whole summary, the examples and
// what the job prints and how it exits.
std::string shortHelp(const Command& command);
std::string longHelp(const Command& command);

// Fills the command's destinations from `args` and returns the positional
// arguments; returns false, having printed the help, on -h or --help. Throws
// UsageError on anything it cannot take, an unknown option with the nearest
// known one.
bool parseArguments(const Command& command, const std::vector<std::string>& args,
                    std::vector<std::string>& positionals);

std::int32_t parseInt32(const std::string& option, const std::string& text);
double parseReal(const std::string& option, const std::string& text);

// Throws UsageError naming `option` when `value` is below `least`.
void requireAtLeast(const char* option, double value, double least);

}  // namespace inspect
