// Reading a number that must be the whole of a text: the lists, summaries,
// manifests and shard names the command line reads back.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace inspect {

// True, with `value` set, when all of `text` is one number of Number's kind in
// std::from_chars' form (no blanks, no '+', no sign for an unsigned kind) that
// fits it.
template <typename Number>
bool numberFromText(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && stop == end && error == std::errc();
}

}  // namespace inspect
