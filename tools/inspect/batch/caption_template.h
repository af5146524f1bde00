// Caption templates of the batch's close-ups: text with {name}, {stem} and
// {index} in it, and {{ and }} for the braces themselves.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace inspect {

struct CaptionTemplate {
    enum class Kind { text, name, stem, index };
    struct Piece {
        Kind kind;
        std::string text;  // for Kind::text
    };
    std::vector<Piece> pieces;
};

// Throws UsageError naming `option` for an unknown placeholder or a lone brace.
CaptionTemplate parseCaptionTemplate(const std::string& option, const std::string& text);

// The caption of photograph `photo` at 0-based input position `index`: {name} is
// its file name without the folder, {stem} that name without its extension,
// {index} the 1-based input position.
std::string expandCaption(const CaptionTemplate& caption, const std::string& photo, std::size_t index);

}  // namespace inspect
