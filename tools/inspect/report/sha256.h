// SHA-256, for the hash by which the report page's content security policy
// admits its own script and style and nothing else.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace inspect {

std::array<unsigned char, 32> sha256(std::string_view bytes);

// Standard base64 (RFC 4648, with padding) of `bytes`.
std::string base64(std::string_view bytes);

}  // namespace inspect
