/*
 * Counts and shortens UTF-8 text by the byte offsets at which its characters begin, so that a cut
 * falls between characters.
 */
#include "text_fit.h"

#include <cstring>
#include <vector>

namespace inspect {

namespace {

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte offsets at which the characters of `text` begin.
std::vector<std::size_t> characterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continuesCharacter(text[i])) starts.push_back(i);
    }
    return starts;
}

}  // namespace

std::size_t characterCount(const std::string& text) { return characterStarts(text).size(); }

std::string shortenedInMiddle(const std::string& text, std::size_t most) {
    const std::vector<std::size_t> starts = characterStarts(text);
    if (starts.size() <= most) return text;
    const std::size_t marks = std::strlen(ellipsis);
    // Too narrow for a character beside the dots: as many dots as fit, none for 0.
    if (most <= marks) return std::string(ellipsis, most);
    const std::size_t kept = most - marks;
    const std::size_t head = kept / 2, tail = kept - head;
    // Ten characters in 8: kept is 5, head 2, tail 3, so characters 0, 1 and 7 to 9 stay.
    return text.substr(0, starts[head]) + ellipsis + text.substr(starts[starts.size() - tail]);
}

}  // namespace inspect
