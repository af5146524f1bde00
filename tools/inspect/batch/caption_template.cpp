/*
 * Parses a caption option once into a list of pieces and expands that list for each photograph.
 * Bad templates are thrown out while parsing, so expansion has no syntax left to check. When the
 * template has a room, the expanded caption is shortened until its drawn width fits.
 */
#include "caption_template.h"

#include "text_fit.h"
#include "usage_error.h"

#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace inspect {

CaptionTemplate parseCaptionTemplate(const std::string& option, const std::string& text) {
    CaptionTemplate caption;
    std::string literal;
    // Ends the run of plain text gathered so far; an empty run adds no piece.
    auto flush = [&] {
        if (!literal.empty()) caption.pieces.push_back({CaptionTemplate::Kind::text, literal});
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are taken before anything else: "{{{index}" gives the text "{" and then
        // the index, while "{{name}" ends in a lone '}' and throws.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') {
            throw UsageError(option + ": a lone '}' in '" + text + "' (write }} for a brace)");
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        const std::size_t close = text.find('}', i);
        if (close == std::string::npos) {
            throw UsageError(option + ": '{' without its '}' in '" + text + "' (write {{ for a brace)");
        }
        // For "{name}" at i = 0, close is 5 and the name is the 4 characters from 1. "{}" gives an
        // empty name, which is refused as unknown.
        const std::string name = text.substr(i + 1, close - i - 1);
        CaptionTemplate::Kind kind;
        if (name == "name") {
            kind = CaptionTemplate::Kind::name;
        } else if (name == "stem") {
            kind = CaptionTemplate::Kind::stem;
        } else if (name == "index") {
            kind = CaptionTemplate::Kind::index;
        } else {
            throw UsageError(option + ": unknown placeholder {" + name +
                             "} (known: {name} {stem} {index}; {{ and }} for braces)");
        }
        // The text before the placeholder must go in first, or the pieces would be out of order.
        flush();
        caption.pieces.push_back({kind, std::string()});
        // The loop's ++i then steps over the closing brace.
        i = close;
    }
    flush();
    return caption;
}

std::string expandCaption(const CaptionTemplate& caption, const std::string& photo, std::size_t index) {
    std::string text;
    for (const CaptionTemplate::Piece& piece : caption.pieces) {
        switch (piece.kind) {
            case CaptionTemplate::Kind::text: text += piece.text; break;
            case CaptionTemplate::Kind::name: text += std::filesystem::path(photo).filename().string(); break;
            case CaptionTemplate::Kind::stem: text += std::filesystem::path(photo).stem().string(); break;
            case CaptionTemplate::Kind::index: text += std::to_string(index + 1); break;
        }
    }
    return caption.room > 0 ? fittedCaption(text, caption.room) : text;
}

std::string fittedCaption(const std::string& text, int room) {
    const auto width = [](const std::string& caption) {
        int baseline = 0;
        return cv::getTextSize(caption, cv::FONT_HERSHEY_SIMPLEX, 0.8, 2, &baseline).width;
    };
    std::string fitted = text;
    // Each round asks for one character fewer and cuts the whole text anew, so earlier cuts do not
    // add up. A text that already fits is returned unchanged, and the count reaching 0 ends the
    // loop even if nothing fits.
    for (std::size_t most = characterCount(text); most > 0 && width(fitted) > room; --most) {
        fitted = shortenedInMiddle(text, most - 1);
    }
    return fitted;
}

}  // namespace inspect
