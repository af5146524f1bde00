// A small JSON reader for the tests that check what the program prints.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                            // of an array
    std::vector<std::pair<std::string, JsonValue>> members;  // of an object, in order

    bool isNull() const { return kind == Kind::null; }
    // The member `name` of an object, the item `index` of an array; throws
    // std::runtime_error when there is none.
    const JsonValue& operator[](const std::string& name) const;
    const JsonValue& operator[](std::size_t index) const;
};

// The one JSON value `text` holds, blanks around it allowed; throws
// std::runtime_error when it holds anything else.
JsonValue parseJson(const std::string& text);

}  // namespace testing_support
