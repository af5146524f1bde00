/*
 * Translates between Reason values and their text codes through one table that both directions
 * scan, so a code that was written reads back as the same value. A new Reason needs a row of its
 * own here, with a code no other row uses.
 */
#include "reason_code.h"

#include <utility>

namespace inspect {

namespace {

const std::pair<Reason, const char*> codes[] = {
    {Reason::completed, "ok"},
    {Reason::unreadable, "unreadable"},
    {Reason::marginsOutside, "margins-outside"},
    {Reason::noCircle, "no-circle"},
    {Reason::retryNoCircle, "retry-no-circle"},
    {Reason::retryRejected, "retry-rejected"},
    {Reason::squareOutside, "square-outside"},
    {Reason::sizeInvalid, "size-invalid"},
    {Reason::writeFailed, "write-failed"},
    {Reason::crashed, "crashed"},
    {Reason::timeLimit, "time-limit"},
};

}  // namespace

const char* reasonCode(Reason reason) {
    for (const auto& [value, code] : codes) {
        if (value == reason) return code;
    }
    return "unreadable";  // not reached: every value has its code
}

// On false, `reason` keeps the value the caller gave it.
bool reasonFromCode(const std::string& code, Reason& reason) {
    for (const auto& [value, text] : codes) {
        if (code == text) {
            reason = value;
            return true;
        }
    }
    return false;
}

}  // namespace inspect
