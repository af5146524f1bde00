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
    // The pixels the caption is shortened to fit, 0 for none: a caption the
    // operator wrote stays as written.
    int room = 0;
};

// The room a default caption has on the batch's close-up (half size 500): the
// first from its origin (x 20) to the second caption's box (x 775), which
// covers whatever runs on; the second from its origin (x 785) to the image's
// right edge.
constexpr int firstCaptionRoom = 775 - 20;
constexpr int secondCaptionRoom = 1000 - 785;

// `text` shortened in the middle ("13-la...760.png") until, drawn as the
// close-up's captions are (Hershey simplex, scale 0.8, thickness 2), it is at
// most `room` pixels wide.
std::string fittedCaption(const std::string& text, int room);

// Throws UsageError naming `option` for an unknown placeholder or a lone brace.
CaptionTemplate parseCaptionTemplate(const std::string& option, const std::string& text);

// The caption of photograph `photo` at 0-based input position `index`: {name} is
// its file name without the folder, {stem} that name without its extension,
// {index} the 1-based input position; fitted to the template's room when it has one.
std::string expandCaption(const CaptionTemplate& caption, const std::string& photo, std::size_t index);

}  // namespace inspect
