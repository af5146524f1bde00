#include "worker_pool.h"

#include "process.h"
#include "run_signals.h"
#include "worker_messages.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <stdexcept>

namespace inspect {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

constexpr Nanoseconds never = Nanoseconds::max();

struct Worker {
    process::Child child;
    bool running = false;
    std::optional<std::size_t> task;  // the one it is doing
    bool taken = false;               // it said the task reached it
    Nanoseconds deadline = never;     // in the batch's running time
    std::string received;
};

class Pool {
public:
    Pool(std::size_t count, const WorkerSetup& setup, const std::function<std::string(std::size_t)>& message,
         const std::function<void(std::size_t, TaskEnd, const std::vector<std::string>&)>& finished)
        : count_(count),
          setup_(setup),
          message_(message),
          finished_(finished),
          workers_(std::max<std::size_t>(1, std::min(setup.workers, count))) {
        if (setup.timeLimit) {
            limit_ = std::chrono::duration_cast<Nanoseconds>(
                std::chrono::duration<double>(std::min(*setup.timeLimit, maxTimeLimit)));
        }
    }

    PoolOutcome run() {
        const run_signals::Watch watch;
        for (;;) {
            attendSignals();
            if (endsAtOnce()) break;
            giveWork();
            if (endsAtOnce() || !busy()) break;
            waitAndAttend();
        }
        endWorkers();
        return outcome_;
    }

private:
    bool going() const { return outcome_.end == PoolEnd::complete; }

    // Workers that cannot go on let the others finish what they took;
    // an interruption or a stop asked for ends them all.
    bool endsAtOnce() const { return outcome_.end == PoolEnd::interrupted || outcome_.end == PoolEnd::stopped; }

    bool busy() const {
        return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.task.has_value(); });
    }

    bool workLeft() const { return next_ < count_ || !again_.empty(); }

    void stopWith(PoolEnd end, std::string problem) {
        if (!going()) return;
        outcome_.end = end;
        outcome_.problem = std::move(problem);
    }

    // Interruptions end the pool; a stop asked for stops the workers' groups,
    // then the batch; once continued, the workers go on too.
    void attendSignals() {
        const run_signals::News news = run_signals::news();
        if (news.interruption != 0) {
            outcome_.end = PoolEnd::interrupted;
            outcome_.signal = news.interruption;
            return;
        }
        if (news.stopAsked) {
            for (const Worker& worker : workers_) {
                if (worker.running) process::stop(worker.child);
            }
            run_signals::stopHere();
        }
        if (news.stopAsked || news.continued) {
            for (const Worker& worker : workers_) {
                if (worker.running) process::resume(worker.child);
            }
        }
    }

    // Work for every idle worker, started when it is not running.
    void giveWork() {
        for (Worker& worker : workers_) {
            if (worker.task || !workLeft() || !going()) continue;
            if (!worker.running) {
                std::string problem;
                if (!process::start(setup_.arguments, setup_.environment, worker.child, problem)) {
                    stopWith(PoolEnd::cannotStart, problem);
                    return;
                }
                worker.running = true;
            }
            if (!again_.empty()) {
                worker.task = again_.front();
                again_.pop_front();
            } else {
                worker.task = next_++;
            }
            worker.deadline = limit_ ? run_signals::runningTime() + *limit_ : never;
            // A worker that died already tells by its end.
            process::send(worker.child, message_(*worker.task));
        }
    }

    // Waits for the first worker to answer, end or run out of time (and at
    // least every awakeInterval while there are deadlines, so that a stop of
    // the batch is measured), then attends to every busy worker.
    void waitAndAttend() {
        std::vector<const process::Child*> watched;
        std::vector<Worker*> owners;
        Nanoseconds soonest = never;
        for (Worker& worker : workers_) {
            if (!worker.task) continue;
            watched.push_back(&worker.child);
            owners.push_back(&worker);
            soonest = std::min(soonest, worker.deadline);
        }
        int wait = -1;
        if (soonest != never) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - run_signals::runningTime());
            wait = static_cast<int>(std::clamp<long long>(left.count(), 0, run_signals::awakeInterval.count()));
        }
        const std::vector<std::size_t> ready = process::waitForAny(watched, wait);
        for (std::size_t i = 0; i < owners.size(); ++i) {
            attend(*owners[i], std::find(ready.begin(), ready.end(), i) != ready.end());
        }
    }

    void attend(Worker& worker, bool ready) {
        if (!worker.running || !worker.task) return;
        const bool ended = process::hasEnded(worker.child);
        const bool late = worker.deadline <= run_signals::runningTime();
        bool open = true;
        if (ready || ended || late) open = process::receive(worker.child, worker.received);
        takeMessages(worker);
        if (!worker.running) return;
        if (!open || ended) {
            // Its channel closed, or it ended while something it started holds
            // the channel: either way it is lost, now.
            lose(worker, TaskEnd::crashed);
        } else if (worker.task && late) {
            lose(worker, TaskEnd::timeLimit);
        }
    }

    // Every whole message the worker has sent: "taken", then its row.
    void takeMessages(Worker& worker) {
        while (worker.task) {
            std::vector<std::string> fields;
            try {
                if (!takeMessage(worker.received, fields)) return;
            } catch (const std::runtime_error&) {
                lose(worker, TaskEnd::crashed);  // nothing it says can be trusted now
                return;
            }
            std::string problem;
            if (!worker.taken && isTakenMessage(fields)) {
                worker.taken = true;
                deathsBeforeWork_ = 0;
                continue;
            }
            if (!worker.taken && isUnableMessage(fields, problem)) {
                stopWith(PoolEnd::cannotWork, problem);
                lose(worker, TaskEnd::crashed);
                return;
            }
            if (!worker.taken) {
                lose(worker, TaskEnd::crashed);
                return;
            }
            const std::size_t task = *worker.task;
            worker.task.reset();
            worker.taken = false;
            finished_(task, TaskEnd::done, fields);
            if (setup_.stopAsked && setup_.stopAsked()) stopWith(PoolEnd::stopped, {});
            return;
        }
    }

    // Ends the worker with its process group, before it is reaped. A task it
    // took is finished as `end`; one it did not take goes to the next worker,
    // until several workers in a row died before taking any.
    void lose(Worker& worker, TaskEnd end) {
        process::kill(worker.child);
        const std::string how = process::reap(worker.child);
        worker.running = false;
        if (worker.task) {
            const std::size_t task = *worker.task;
            worker.task.reset();
            if (worker.taken) {
                finished_(task, end, {});
                if (setup_.stopAsked && setup_.stopAsked()) stopWith(PoolEnd::stopped, {});
            } else {
                again_.push_front(task);
                if (++deathsBeforeWork_ >= deathsBeforeWorkGivingUp) {
                    stopWith(PoolEnd::cannotWork, std::to_string(deathsBeforeWork_) +
                                                      " in a row ended before taking a photograph (the last: " + how +
                                                      ")");
                }
            }
        }
        worker.taken = false;
        worker.deadline = never;
        worker.received.clear();
    }

    // At the end: idle workers are let go, their input closed, and given a
    // moment to end by themselves, in which an interruption still counts; an
    // interrupted or stopped pool, or a worker that does not end, is ended.
    void endWorkers() {
        if (!endsAtOnce()) {
            for (Worker& worker : workers_) {
                if (worker.running) process::closeInput(worker.child);
            }
            const Nanoseconds until = run_signals::runningTime() + std::chrono::seconds(10);
            while (running() && !endsAtOnce() && run_signals::runningTime() < until) {
                std::vector<const process::Child*> watched;
                for (const Worker& worker : workers_) {
                    if (worker.running && !process::hasEnded(worker.child)) watched.push_back(&worker.child);
                }
                if (watched.empty()) break;
                process::waitForAny(watched, static_cast<int>(run_signals::awakeInterval.count()));
                attendSignals();
            }
        }
        for (Worker& worker : workers_) {
            if (!worker.running) continue;
            process::kill(worker.child);  // ended already, or what it left behind
            process::reap(worker.child);
            worker.running = false;
        }
    }

    bool running() const {
        return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.running; });
    }

    const std::size_t count_;
    const WorkerSetup& setup_;
    const std::function<std::string(std::size_t)>& message_;
    const std::function<void(std::size_t, TaskEnd, const std::vector<std::string>&)>& finished_;
    std::vector<Worker> workers_;
    std::optional<Nanoseconds> limit_;
    std::size_t next_ = 0;
    // Tasks whose worker was lost before the task reached it (one that died
    // idle after its last photograph, or could not begin): given to the next
    // worker, since that photograph was never opened.
    std::deque<std::size_t> again_;
    std::size_t deathsBeforeWork_ = 0;
    PoolOutcome outcome_;
};

}  // namespace

PoolOutcome runInWorkers(std::size_t count, const WorkerSetup& setup,
                         const std::function<std::string(std::size_t)>& message,
                         const std::function<void(std::size_t, TaskEnd, const std::vector<std::string>&)>& finished) {
    return Pool(count, setup, message, finished).run();
}

}  // namespace inspect
