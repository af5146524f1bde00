// Each reason code in words an operator acts on, and what to do about it: the
// captions of explain's pictures and the report's failed rows say the same.
#pragma once

#include <cstddef>
#include <string>

namespace inspect {

struct ReasonWords {
    const char* code;    // as summary.csv gives it
    const char* words;   // what happened
    const char* remedy;  // what to do
};

// The words of `code`, also of the codes the batch's workers give (crashed,
// time-limit); every field null for a code it does not know.
ReasonWords reasonWords(const std::string& code);

// The same with the remedy for what was seen, where that narrows it: `seen` is
// the side the search saw ("smaller" or "larger" than the radii looked for
// after no-circle, "under-exposed" or "over-exposed" after a ratio that
// failed), or the cause of an unreadable photograph or an unwritable output in
// file_problem.h's words. The code's own remedy where `seen` is "" or says
// nothing more.
ReasonWords reasonWords(const std::string& code, const std::string& seen);

// Every remedy for what was seen, as {code, seen, remedy}: for the docs.
struct SeenRemedy {
    const char* code;
    const char* seen;  // a side, or the start of a cause's words
    const char* remedy;
};
const SeenRemedy* allSeenRemedies(std::size_t& count);

// Every code the table knows, in the table's order: `count` of them.
const ReasonWords* allReasonWords(std::size_t& count);

// The same for the warning codes of summary.csv's warnings column
// (photograph_warnings.h), in the column's order.
ReasonWords warningWords(const std::string& code);
const ReasonWords* allWarningWords(std::size_t& count);

}  // namespace inspect
