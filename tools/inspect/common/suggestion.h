// "Did you mean" for a name the program does not know: the known name nearest
// to it by edit distance, when one is near enough to be a slip of the fingers.
#pragma once

#include <string>
#include <vector>

namespace inspect {

// Insertions, deletions, substitutions and swaps of two neighbouring characters
// that turn `a` into `b`, each counting 1.
std::size_t editDistance(const std::string& a, const std::string& b);

// The name of `known` nearest to `given` (leading dashes aside), or empty when
// none is near: at most 1 edit for a name of up to 4 characters, 2 up to 8, 3
// beyond. The first of equally near names.
std::string nearestName(const std::string& given, const std::vector<std::string>& known);

// ": did you mean NAME?" for the nearest name, empty when there is none.
std::string didYouMean(const std::string& given, const std::vector<std::string>& known);

}  // namespace inspect
