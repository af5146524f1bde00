/*
 * Formats a number through a default stream and reads it back as one word.
 */
#include "number_text.h"

#include <sstream>

namespace quenlar {

std::string numberText(double value) {
    std::stringstream stream;
    std::string text;
    stream << value;
    stream >> text;
    return text;
}

}  // namespace quenlar
