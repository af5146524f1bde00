// The batch's worker processes: a pool of them, each doing one photograph at a
// time for as long as it lives. A worker that dies, closes its channel, or
// runs past the time limit and is ended costs the photograph it was doing; a
// new one takes the next photograph. The time limit counts the time the batch
// runs (run_signals.h): a stopped batch stops its workers and their clocks.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

// The most a worker may have for one photograph: a day, far beyond any sound
// photograph, and a count of nanoseconds that cannot overflow.
inline constexpr double maxTimeLimit = 86400;

struct WorkerSetup {
    std::vector<std::string> arguments;    // of this program, for a worker
    std::vector<std::string> environment;  // "NAME=value", added to ours
    std::size_t workers = 1;               // at most this many at once
    std::optional<double> timeLimit;       // seconds per task, up to maxTimeLimit, of the batch's running time
    // Asked after every task finished: true ends the pool there, its workers
    // ended and the tasks not finished left undone (PoolEnd::stopped).
    std::function<bool()> stopAsked;
};

enum class TaskEnd { done, crashed, timeLimit };

// How the pool ended. Only `complete` finished every task; otherwise the tasks
// not finished were neither given a row nor lost: no photograph a worker did
// not take is ever reported crashed.
enum class PoolEnd {
    complete,
    cannotStart,  // a worker could not be started (`problem` says why)
    cannotWork,   // workers started but could not work: one said why, or several in a row died before taking a task
    interrupted,  // a signal asked the batch to end (`signal`)
    stopped,      // stopAsked said so
};

struct PoolOutcome {
    PoolEnd end = PoolEnd::complete;
    std::string problem;
    int signal = 0;
};

// Workers that die one after another before taking a task, with no task taken
// in between, after which the pool gives up on them.
inline constexpr std::size_t deathsBeforeWorkGivingUp = 3;

// Gives tasks 0 to count - 1, in order, to the workers: `message(t)` is what
// task t sends; `finished(t, end, reply)` is called on this thread with the
// fields of the worker's reply (end done) or none (a worker lost with it).
PoolOutcome runInWorkers(std::size_t count, const WorkerSetup& setup,
                         const std::function<std::string(std::size_t)>& message,
                         const std::function<void(std::size_t, TaskEnd, const std::vector<std::string>&)>& finished);

}  // namespace inspect
