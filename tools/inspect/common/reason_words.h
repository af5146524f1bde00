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

// Every code the table knows, in the table's order: `count` of them.
const ReasonWords* allReasonWords(std::size_t& count);

}  // namespace inspect
