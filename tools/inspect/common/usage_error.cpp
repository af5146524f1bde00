/*
 * Cuts a message to one line: "\n\nbad\nmore" gives "bad", only line breaks give "".
 */
#include "usage_error.h"

namespace inspect {

std::string firstLine(const std::string& text) {
    std::size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

}  // namespace inspect
