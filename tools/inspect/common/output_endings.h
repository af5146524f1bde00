// The ends of the names of a batch photograph's images: the batch names its
// outputs with them (output_names.h) and the report page finds a row's images
// by them.
#pragma once

#include <string_view>

namespace inspect {

inline constexpr std::string_view closeUpEnding = "-closeup.png";
inline constexpr std::string_view frameEnding = "-frame.png";
inline constexpr std::string_view scoreEnding = "-score.png";
// No output: the name the report's thumbnail of a failed photograph's explain
// picture is made under.
inline constexpr std::string_view explainEnding = "-explain.png";

}  // namespace inspect
