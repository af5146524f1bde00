// What a batch and its worker processes say to each other over the workers'
// standard input and their channel (process.h). A message is a list of fields, written as their
// count and a line end, then each field as its length in bytes, ':' and its
// bytes; so a path may hold any byte, line ends too.
//
//   to a worker:   job INDEX PHOTO CAPTION1 CAPTION2
//   from a worker: taken  (the job arrived; said before the photograph is
//                          opened)
//                  unable PROBLEM  (instead of taken: it cannot do any job,
//                          its library cannot be loaded)
//                  row FINDCIRCLES_STATUS RADIUS SCORE_STATUS SCORE
//                      FINDCIRCLES_REASON SCORE_REASON WARNINGS WRITTEN...
#pragma once

#include "summary_csv.h"

#include <cstddef>
#include <string>
#include <vector>

namespace inspect {

std::string encodeMessage(const std::vector<std::string>& fields);

// Takes the first whole message off the front of `buffer`; false when the
// buffer does not hold one yet. Throws std::runtime_error for bytes that are
// no message.
bool takeMessage(std::string& buffer, std::vector<std::string>& fields);

// A photograph to do.
struct WorkerJob {
    std::size_t index = 0;  // input position
    std::string photo, caption1, caption2;
};

std::string jobMessage(const WorkerJob& job);
bool jobFromMessage(const std::vector<std::string>& fields, WorkerJob& job);

// What a worker says as soon as a job reached it: a worker lost before saying
// it never opened that photograph.
std::string takenMessage();
bool isTakenMessage(const std::vector<std::string>& fields);

// What a worker that cannot do any job says instead of "taken".
std::string unableMessage(const std::string& problem);
bool isUnableMessage(const std::vector<std::string>& fields, std::string& problem);

// The row a worker gives back; its photograph and index are the job's.
std::string rowMessage(const SummaryRow& row);
bool rowFromMessage(const std::vector<std::string>& fields, SummaryRow& row);

}  // namespace inspect
