// Text shortened to fit a width: the start and the end kept, the middle given
// up for "...", so that a file name keeps its number and its extension.
#pragma once

#include <cstddef>
#include <string>

namespace inspect {

constexpr const char* ellipsis = "...";

// `text` when it is at most `most` characters long, otherwise its first and
// last characters around "..." in `most` characters (the end gets the odd one
// out). Characters are UTF-8 sequences, never cut apart.
std::string shortenedInMiddle(const std::string& text, std::size_t most);

// The number of characters (UTF-8 sequences) of `text`.
std::size_t characterCount(const std::string& text);

}  // namespace inspect
