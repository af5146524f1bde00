// Text that goes into the report page. Photograph names and failure-log lines are
// arbitrary bytes: before they reach the page they become valid UTF-8 for display,
// HTML-escaped in markup, JSON-escaped inside the page's data block, and
// percent-encoded in links.
#pragma once

#include <string>
#include <string_view>

namespace inspect {

// The bytes as readable UTF-8: well-formed UTF-8 stays as it is; a byte that
// starts no well-formed character, and every control character, becomes the
// four characters \xNN.
std::string displayText(std::string_view bytes);

// `text` with & < > " ' replaced by character references, for element content
// and quoted attribute values alike.
std::string htmlEscaped(std::string_view text);

// A relative link to the file `name`: every byte but A-Z a-z 0-9 - . _ ~ as %XX,
// so that the link names exactly these bytes and no character of the name is
// read as a scheme, a folder, a query or a fragment.
std::string percentEncoded(std::string_view name);

// A JSON string literal of the UTF-8 `text` that is also safe inside a <script>
// element: < > & and the line separators U+2028 and U+2029 are \u escapes, so
// no "</script>" or "<!--" can end or change the element.
std::string scriptJsonString(std::string_view text);

}  // namespace inspect
