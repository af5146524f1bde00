// Text of a number as a default-formatted standard stream writes it.
#pragma once

#include <string>

namespace quenlar {

// The text of `value` at six significant digits in the classic locale, as
// printf's %g gives it: 37.25, 0.666667, 1e+06, 5e-05.
std::string numberText(double value);

}  // namespace quenlar
