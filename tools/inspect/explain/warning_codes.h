// The warning codes of summary.csv's warnings column (photograph_warnings.h
// says what each means and how it is measured): which of them a photograph
// has, and the column's text, codes separated by ';' in this order.
#pragma once

#include <string>
#include <vector>

namespace inspect {

struct PhotographWarnings {
    bool offEdge = false;
    bool grainy = false;
    bool damaged = false;
    bool unchecked = false;

    // The codes, in the order above.
    std::vector<std::string> codes() const;
};

// The codes of a warnings column ("a;b"), or false when one is no code.
bool warningsFromColumn(const std::string& column, PhotographWarnings& warnings);
std::string warningsColumn(const PhotographWarnings& warnings);

}  // namespace inspect
