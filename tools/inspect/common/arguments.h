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

struct Command {
    const char* name;
    std::vector<const char*> positionals;  // names, in order
    LastPositional last;
    const char* summary;
    std::vector<Option> options;
    const char* result;  // what the job prints and how it exits
};

// Fills the command's destinations from `args` and returns the positional
// arguments; returns false, having printed the help, on --help. Throws
// UsageError on anything it cannot take.
bool parseArguments(const Command& command, const std::vector<std::string>& args,
                    std::vector<std::string>& positionals);

std::int32_t parseInt32(const std::string& option, const std::string& text);
double parseReal(const std::string& option, const std::string& text);

// Throws UsageError naming `option` when `value` is below `least`.
void requireAtLeast(const char* option, double value, double least);

}  // namespace inspect
