// The codes that name where an inspection call stopped, as the summary's
// findcircles_reason and score_reason columns, the JSON lines and explain give
// them: ok, unreadable, margins-outside, no-circle, retry-no-circle,
// retry-rejected, square-outside, size-invalid, write-failed; and for a batch's
// row whose worker died or ran out of time, crashed and time-limit.
#pragma once

#include "quenlar_stages.h"

#include <string>

namespace inspect {

using Reason = quenlar::CallEnd;

const char* reasonCode(Reason reason);

// False when `code` is none of the codes.
bool reasonFromCode(const std::string& code, Reason& reason);

}  // namespace inspect
