/*
 * Counts the typing slips between a given name and each known one, and offers the nearest within a
 * limit that grows with the name's length. didYouMean words the choice of nearestName, which
 * compares by editDistance; an empty string means no suggestion.
 */
#include "suggestion.h"

#include <algorithm>
#include <limits>

namespace inspect {

std::size_t editDistance(const std::string& a, const std::string& b) {
    // Rows of the table for a's first i - 2, i - 1 and i characters.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Reaching b's first j characters from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // A swap continues from two rows and columns back: "ab" to "ba" costs before[0] + 1 =
            // 1, where substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        before.swap(previous);
        previous.swap(current);
    }
    // The last swap left the finished row here; for an empty `a` it is still the starting row.
    return previous[b.size()];
}

namespace {

std::string withoutDashes(const std::string& name) {
    const std::size_t start = name.find_first_not_of('-');
    return start == std::string::npos ? std::string() : name.substr(start);
}

}  // namespace

std::string nearestName(const std::string& given, const std::vector<std::string>& known) {
    const std::string bare = withoutDashes(given);
    if (bare.empty()) return std::string();
    // Dashes do not count towards the length: "--wait" has 4 characters and allows 1 edit.
    const std::size_t allowed = bare.size() <= 4 ? 1 : bare.size() <= 8 ? 2 : 3;
    std::string nearest;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const std::string& name : known) {
        const std::size_t distance = editDistance(bare, withoutDashes(name));
        if (distance <= allowed && distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

std::string didYouMean(const std::string& given, const std::vector<std::string>& known) {
    const std::string nearest = nearestName(given, known);
    return nearest.empty() ? std::string() : ": did you mean " + nearest + "?";
}

}  // namespace inspect
