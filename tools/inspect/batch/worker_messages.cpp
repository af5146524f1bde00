/*
 * Turns jobs, replies and result rows into length-prefixed byte strings and back. Each message
 * builder lists its fields, with a word naming the kind first, and passes them to encodeMessage.
 * On the other side takeMessage cuts one whole message off the received bytes, and the matching
 * reader checks that word and the number of fields before it uses the rest. Nothing is kept
 * between calls: the caller owns the buffer and appends to it until a message is whole.
 */
#include "worker_messages.h"

#include "number_from_text.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace inspect {

namespace {

// A decimal count at `at`, ended by `end`; npos when incomplete.
std::size_t countAt(const std::string& buffer, std::size_t& at, char end) {
    const std::size_t stop = buffer.find(end, at);
    if (stop == std::string::npos) {
        // A 64-bit count has at most 20 digits, so more than 20 bytes without the end character
        // cannot be the start of one; waiting for more would never help.
        if (buffer.size() - at > 20) throw std::runtime_error("a worker's message is garbled");
        return std::string::npos;
    }
    std::size_t count = 0;
    if (!numberFromText(buffer.substr(at, stop - at), count)) throw std::runtime_error("a worker's message is garbled");
    at = stop + 1;
    return count;
}

// The exact text of a double: hexadecimal, which strtod reads back bit for bit
// (nan and inf too).
std::string exactReal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

bool realFromText(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end must be the string's own: "1.5x" stops early, and so does text holding a zero byte.
    // Empty text needs its own test, since there both pointers are equal.
    return !text.empty() && end == text.c_str() + text.size();
}

}  // namespace

std::string encodeMessage(const std::vector<std::string>& fields) {
    // The single field "taken" becomes "1", a line end, then "5:taken".
    std::string message = std::to_string(fields.size()) + '\n';
    for (const std::string& field : fields) message += std::to_string(field.size()) + ':' + field;
    return message;
}

bool takeMessage(std::string& buffer, std::vector<std::string>& fields) {
    std::size_t at = 0;
    const std::size_t count = countAt(buffer, at, '\n');
    if (count == std::string::npos) return false;
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = countAt(buffer, at, ':');
        // Compared by subtraction, as at + length could wrap around for a huge length; `at` never
        // passes the buffer's end here.
        if (length == std::string::npos || buffer.size() - at < length) return false;
        taken.push_back(buffer.substr(at, length));
        at += length;
    }
    // Only now is the buffer changed, so an incomplete message is read again from its front next
    // time; bytes of a following message stay.
    buffer.erase(0, at);
    fields = std::move(taken);
    return true;
}

std::string jobMessage(const WorkerJob& job) {
    return encodeMessage({"job", std::to_string(job.index), job.photo, job.caption1, job.caption2});
}

bool jobFromMessage(const std::vector<std::string>& fields, WorkerJob& job) {
    if (fields.size() != 5 || fields[0] != "job" || !numberFromText(fields[1], job.index)) return false;
    job.photo = fields[2];
    job.caption1 = fields[3];
    job.caption2 = fields[4];
    return true;
}

std::string takenMessage() { return encodeMessage({"taken"}); }

bool isTakenMessage(const std::vector<std::string>& fields) { return fields.size() == 1 && fields[0] == "taken"; }

std::string unableMessage(const std::string& problem) { return encodeMessage({"unable", problem}); }

bool isUnableMessage(const std::vector<std::string>& fields, std::string& problem) {
    if (fields.size() != 2 || fields[0] != "unable") return false;
    problem = fields[1];
    return true;
}

std::string rowMessage(const SummaryRow& row) {
    std::vector<std::string> fields{"row",
                                    std::to_string(row.findcirclesStatus),
                                    std::to_string(row.radius),
                                    std::to_string(row.scoreStatus),
                                    exactReal(row.score),
                                    reasonCode(row.findcirclesReason),
                                    reasonCode(row.scoreReason),
                                    warningsColumn(row.warnings)};
    // The file names come last because their number varies; the eight fields before them are
    // fixed.
    fields.insert(fields.end(), row.written.begin(), row.written.end());
    return encodeMessage(fields);
}

bool rowFromMessage(const std::vector<std::string>& fields, SummaryRow& row) {
    // The size test comes first as it guards the indexing. On false, `row` may already hold some
    // of the fields.
    if (fields.size() < 8 || fields[0] != "row" || !numberFromText(fields[1], row.findcirclesStatus) ||
        !numberFromText(fields[2], row.radius) || !numberFromText(fields[3], row.scoreStatus) ||
        !realFromText(fields[4], row.score) || !reasonFromCode(fields[5], row.findcirclesReason) ||
        !reasonFromCode(fields[6], row.scoreReason) || !warningsFromColumn(fields[7], row.warnings)) {
        return false;
    }
    row.written.assign(fields.begin() + 8, fields.end());
    return true;
}

}  // namespace inspect
