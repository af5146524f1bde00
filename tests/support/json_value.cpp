/*
 * Parses JSON text by recursive descent into a tree of JsonValue that owns its strings and
 * children. One position in the text is shared by all the parsing steps: each moves it past what
 * it has taken, and next() calls itself for the values inside objects and arrays. Whatever does
 * not fit ends the parse with an exception that gives the byte reached. Lookups in the finished
 * tree throw too, so a test needs no checks of its own between steps.
 */
#include "json_value.h"

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// Good for one parse, since the position is not reset. It keeps a reference to the text, which
// must outlive it.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    JsonValue document() {
        JsonValue value = next();
        blanks();
        // Without this check a good value followed by something else, such as "1 2", would pass as
        // 1.
        if (at_ != text_.size()) fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("not JSON at byte " + std::to_string(at_) + ": " + what);
    }
    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // Skips blanks first, even when it then returns false. That is why the callers can test for a
    // comma or a bracket without skipping blanks themselves.
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }
    // Leaves the position alone when the word does not match, so next() can try one word after
    // another and then a number.
    bool word(const char* w) {
        const std::string literal(w);
        if (text_.compare(at_, literal.size(), literal) != 0) return false;
        at_ += literal.size();
        return true;
    }

    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (at_ >= text_.size()) fail("open string");
            // Bytes outside escapes are copied as they are, so UTF-8 text comes through unchanged.
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) fail("open escape");
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) fail("short \\u");
                    const unsigned code =
                        static_cast<unsigned>(std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16));
                    at_ += 4;
                    if (code >= 0x80) fail("\\u above 0x7f is not needed here");
                    out += static_cast<char>(code);
                    break;
                }
                default: fail("unknown escape");
            }
        }
    }

    JsonValue next() {
        blanks();
        if (at_ >= text_.size()) fail("no value");
        JsonValue value;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = JsonValue::Kind::object;
            // The empty object has to be caught here, because the loop demands a member on each
            // round. For the same reason a comma before the closing bracket fails.
            if (take('}')) return value;
            do {
                blanks();
                std::string name = string();
                expect(':');
                // The name is moved only inside emplace_back, after next() has returned the
                // member's value.
                value.members.emplace_back(std::move(name), next());
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at_;
            value.kind = JsonValue::Kind::array;
            if (take(']')) return value;
            do {
                value.items.push_back(next());
            } while (take(','));
            expect(']');
        } else if (c == '"') {
            value.kind = JsonValue::Kind::string;
            value.text = string();
        } else if (word("null")) {
        } else if (word("true")) {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = true;
        } else if (word("false")) {
            value.kind = JsonValue::Kind::boolean;
        } else {
            const char* start = text_.c_str() + at_;
            char* end = nullptr;
            value.kind = JsonValue::Kind::number;
            // strtod stops at the first byte that is not part of the number: for "12.5," the
            // position moves on by 4 and the comma is left for take(). If it takes nothing, no
            // kind of value starts here.
            value.number = std::strtod(start, &end);
            if (end == start) fail("no value");
            at_ += static_cast<std::size_t>(end - start);
        }
        return value;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

// Members are searched in the order of the text, so the first of two equal names is found. A value
// that is not an object has no members and throws. The reference points into this value and lasts
// only as long as it does.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return value;
    }
    throw std::runtime_error("no member " + name);
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    if (index >= items.size()) throw std::runtime_error("no item " + std::to_string(index));
    return items[index];
}

JsonValue parseJson(const std::string& text) { return Reader(text).document(); }

}  // namespace testing_support
