/*
 * Hands out numbers from one shared atomic counter, so each goes to a single worker and a slow
 * item holds up only the thread that took it. The first exception is kept under a mutex and later
 * ones are dropped.
 */
#include "in_parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace inspect {

void inParallel(std::size_t count, std::size_t jobs, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    auto worker = [&] {
        try {
            for (std::size_t t = next++; t < count && !stopped; t = next++) work(t);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(errorMutex);
            if (!firstError) firstError = std::current_exception();
            stopped = true;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::min(jobs, count));
    try {
        // Starts at 1 because the calling thread is a worker too; with jobs 0 it does all the work
        // alone.
        for (std::size_t w = 1; w < std::min(jobs, count); ++w) threads.emplace_back(worker);
    } catch (...) {
        // No more threads to be had: those that started share the work with this one.
    }
    worker();
    // Joining comes before the rethrow: the workers hold this function's locals by reference, and
    // destroying a joinable thread terminates the program.
    for (std::thread& thread : threads) thread.join();
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace inspect
