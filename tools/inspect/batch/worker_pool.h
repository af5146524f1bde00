// The batch's worker processes: a pool of them, each doing one photograph at a
// time for as long as it lives. A worker that dies, or runs past the time
// limit and is ended, costs the photograph it was doing; a new one takes the
// next photograph.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

struct WorkerSetup {
    std::vector<std::string> arguments;    // of this program, for a worker
    std::vector<std::string> environment;  // "NAME=value", added to ours
    std::size_t workers = 1;               // at most this many at once
    std::optional<double> timeLimit;       // seconds of wall-clock time per task
};

enum class TaskEnd { done, crashed, timeLimit };

// How the pool went: every task done or lost, or it stopped because no worker
// could be started (`problem` then says why; the tasks after it were not
// given out).
struct PoolOutcome {
    bool complete = true;
    std::string problem;
};

// Gives tasks 0 to count - 1, in order, to the workers: `message(t)` is what
// task t sends; `finished(t, end, reply)` is called on this thread with the
// fields of the worker's reply (end done) or none (a worker lost with it).
PoolOutcome runInWorkers(std::size_t count, const WorkerSetup& setup,
                         const std::function<std::string(std::size_t)>& message,
                         const std::function<void(std::size_t, TaskEnd, const std::vector<std::string>&)>& finished);

}  // namespace inspect
