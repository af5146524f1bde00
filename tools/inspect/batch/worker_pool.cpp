/*
 * Runs tasks on child processes from a single thread. Each round gives tasks to idle workers,
 * waits until a busy one has output or the nearest deadline comes, takes in the replies and kills
 * workers past their time. A task that was given out is reported through `finished` once, either
 * with its reply or from `lose`. The rounds end when no worker holds a task; the processes still
 * running are then closed down.
 */
#include "worker_pool.h"

#include "process.h"
#include "worker_messages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace inspect {

namespace {

using Clock = std::chrono::steady_clock;

// One slot of the pool, which outlives its process. A slot with a task is always running; one that
// runs without a task is idle and can be given the next.
struct Worker {
    process::Child child;
    bool running = false;
    std::optional<std::size_t> task;  // the one it is doing
    Clock::time_point deadline;
    bool ended = false;  // by us, for its time limit
    std::string received;
};

}  // namespace

PoolOutcome runInWorkers(std::size_t count, const WorkerSetup& setup,
                         const std::function<std::string(std::size_t)>& message,
                         const std::function<void(std::size_t, TaskEnd, const std::vector<std::string>&)>& finished) {
    PoolOutcome outcome;
    // No more slots than tasks: 8 workers for 3 tasks make 3. For no tasks there is one slot,
    // which is never started.
    std::vector<Worker> workers(std::max<std::size_t>(1, std::min(setup.workers, count)));
    std::size_t next = 0;
    const auto limit = setup.timeLimit ? std::optional<Clock::duration>(std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(*setup.timeLimit)))
                                       : std::nullopt;
    auto busy = [&] {
        return std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return w.task.has_value(); });
    };
    // Frees the slot of a process that is gone and reports its task. The flag and the leftover
    // bytes are cleared so that the next process in the slot does not inherit them.
    auto lose = [&](Worker& worker) {
        process::reap(worker.child);
        worker.running = false;
        if (worker.task) {
            const std::size_t task = *worker.task;
            worker.task.reset();
            finished(task, worker.ended ? TaskEnd::timeLimit : TaskEnd::crashed, {});
        }
        worker.ended = false;
        worker.received.clear();
    };
    for (;;) {
        // Work for every idle worker, started when it is not running.
        for (Worker& worker : workers) {
            // After a failed start no more tasks go out, but the rounds continue until those
            // already given out are done or lost.
            if (worker.task || next >= count || !outcome.complete) continue;
            if (!worker.running) {
                if (!process::start(setup.arguments, setup.environment, worker.child, outcome.problem)) {
                    outcome.complete = false;
                    break;
                }
                worker.running = true;
            }
            worker.task = next++;
            worker.deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
            if (!process::send(worker.child, message(*worker.task))) {
                // It died before taking the task: the end of its output tells.
                continue;
            }
        }
        if (!busy()) break;

        std::vector<const process::Child*> watched;
        std::vector<Worker*> owners;
        Clock::time_point soonest = Clock::time_point::max();
        for (Worker& worker : workers) {
            if (!worker.task) continue;
            watched.push_back(&worker.child);
            owners.push_back(&worker);
            // A killed worker is left out: its deadline has passed, so it would make the wait 0
            // and keep the loop spinning until its output ends.
            if (!worker.ended) soonest = std::min(soonest, worker.deadline);
        }
        int wait = -1;
        if (soonest != Clock::time_point::max()) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and spin until the
            // deadline. A deadline already past gives 0 through the clamp.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
            wait = static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
        }
        for (const std::size_t i : process::waitForAny(watched, wait)) {
            // `watched` and `owners` are filled side by side, so an index into one fits the other.
            Worker& worker = *owners[i];
            if (!process::receive(worker.child, worker.received)) {
                lose(worker);
                continue;
            }
            std::vector<std::string> fields;
            bool garbled = false;
            try {
                // Part of a reply stays in `received`, and the worker keeps its task and deadline.
                if (!takeMessage(worker.received, fields)) continue;
            } catch (const std::runtime_error&) {
                garbled = true;
            }
            // A reply that arrives after the kill is dropped and the task counts as timeLimit; a
            // garbled one counts as crashed, as `ended` is still false.
            if (garbled || worker.ended) {
                // Nothing it says can be trusted now (or its time is up).
                process::kill(worker.child);
                lose(worker);
                continue;
            }
            const std::size_t task = *worker.task;
            worker.task.reset();
            finished(task, TaskEnd::done, fields);
        }
        const Clock::time_point now = Clock::now();
        for (Worker& worker : workers) {
            if (worker.task && !worker.ended && worker.deadline <= now) {
                // Only marked here. The task stays set so that the worker is still watched, and
                // `lose` reports it in a later round.
                worker.ended = true;
                process::kill(worker.child);  // its output's end follows
            }
        }
    }
    // None of these holds a task any more. The input is closed before reaping so that a worker
    // reading it meets its end.
    for (Worker& worker : workers) {
        if (!worker.running) continue;
        process::closeInput(worker.child);
        process::reap(worker.child);
    }
    return outcome;
}

}  // namespace inspect
