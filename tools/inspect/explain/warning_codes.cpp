/*
 * Turns warning flags into the column's text and back. Both directions walk one table, so its
 * order is the order written and the only one accepted when reading.
 */
#include "warning_codes.h"

#include <algorithm>
#include <iterator>

namespace inspect {

namespace {

struct CodeOf {
    const char* code;
    bool PhotographWarnings::*flag;
};

const CodeOf codeTable[] = {
    {"off-edge", &PhotographWarnings::offEdge},
    {"grainy", &PhotographWarnings::grainy},
    {"damaged", &PhotographWarnings::damaged},
    {"unchecked", &PhotographWarnings::unchecked},
};

}  // namespace

std::vector<std::string> PhotographWarnings::codes() const {
    std::vector<std::string> listed;
    for (const CodeOf& entry : codeTable) {
        if (this->*entry.flag) listed.push_back(entry.code);
    }
    return listed;
}

std::string warningsColumn(const PhotographWarnings& warnings) {
    std::string column;
    for (const std::string& code : warnings.codes()) column += (column.empty() ? "" : ";") + code;
    return column;
}

// On false, the flags of codes read before the bad one stay set. A repeated or misplaced code
// fails because the table position never moves back: "grainy;off-edge" sets grainy, then runs off
// the table's end.
bool warningsFromColumn(const std::string& column, PhotographWarnings& warnings) {
    warnings = PhotographWarnings{};
    if (column.empty()) return true;
    // The codes as warningsColumn writes them: each once, in the table's order.
    const CodeOf* next = std::begin(codeTable);
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = std::min(column.find(';', from), column.size());
        const std::string code = column.substr(from, end - from);
        while (next != std::end(codeTable) && code != next->code) ++next;
        if (next == std::end(codeTable)) return false;
        warnings.*(next++)->flag = true;
        if (end == column.size()) return true;
        // After a trailing ';' this equals the column's size, so an empty code is looked up and
        // refused.
        from = end + 1;
    }
}

}  // namespace inspect
