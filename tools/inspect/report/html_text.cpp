/*
 * Turns bytes into text fit for one place each: display, markup, a link or a JSON literal in a
 * script element. displayText finds character boundaries with characterLength and spells out what
 * is malformed or a control. The other functions go through the bytes without checking UTF-8, so
 * arbitrary bytes pass through displayText before htmlEscaped or scriptJsonString. percentEncoded
 * takes the raw bytes instead, because a link has to name the file exactly.
 */
#include "html_text.h"

#include <cstdio>

namespace inspect {

namespace {

// Length of the well-formed UTF-8 character at the start of `bytes`, or 0 when
// its first byte starts none (stray continuation byte, overlong form, surrogate,
// beyond U+10FFFF, cut short).
std::size_t characterLength(std::string_view bytes) {
    // Needs at least one byte, as the first is read at once. The cast keeps bytes from 0x80 up
    // from comparing as negative where char is signed.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first so that at(1) stays inside: E2 82 at the end of a name lacks its
    // third byte and gives 0.
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
}

// Expects one whole character as characterLength measured it, never an empty view.
bool isControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (lead < 0x20 || lead == 0x7F) return true;
    // U+0080 to U+009F: C2 80 to C2 9F.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

void appendHex(std::string& to, const char* form, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, form, static_cast<unsigned>(byte));
    to += text;
}

}  // namespace

std::string displayText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = characterLength(bytes);
        if (length == 0 || isControl(bytes.substr(0, length))) {
            // A malformed byte is passed over alone, so reading resumes at the very next one: the
            // bytes 61 FF 62 become a\xffb. A control character is spelled byte by byte, C2 85 as
            // \xc2\x85.
            const std::size_t count = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < count; ++i) {
                appendHex(text, "\\x%02x", static_cast<unsigned char>(bytes[i]));
            }
            bytes.remove_prefix(count);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // A single pass, so the ampersand of an inserted reference is not escaped again; a second call
    // on the result would escape it.
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string percentEncoded(std::string_view name) {
    std::string link;
    link.reserve(name.size());
    for (const char c : name) {
        // A slash is not among these, so a path has to be cut down to its file name before the
        // call.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            link += c;
        } else {
            appendHex(link, "%%%02X", static_cast<unsigned char>(c));
        }
    }
    return link;
}

std::string scriptJsonString(std::string_view text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            appendHex(quoted, "\\u%04x", byte);
        } else if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            quoted += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Steps over the separator's two remaining bytes, which the escape already stands for.
            i += 2;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace inspect
