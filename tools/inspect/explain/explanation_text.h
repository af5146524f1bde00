// explain's short answer for a person (--text): for each call its reason in
// words, what it looked for, what each search found and what to do, in a few
// lines of at most 79 columns. The JSON document stays the answer for scripts.
#pragma once

#include "diagnostics.h"
#include "quenlar_stages.h"

#include <cstdint>
#include <string>

namespace inspect {

std::string explanationText(const std::string& photo, std::int32_t cropX, std::int32_t cropY,
                            const quenlar::PairTrace& traces, const std::string& picture, const Diagnosis& diagnosis);

}  // namespace inspect
