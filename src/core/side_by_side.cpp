/*
 * Runs numbered jobs on several threads that draw their indexes from one shared atomic counter,
 * the caller working beside its helpers. A throwing job stores its exception in the slot of its
 * own index and raises a flag that stops further draws. Once the helpers are joined, the slots are
 * searched from the lowest.
 */
#include "side_by_side.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/workers.h"

unsigned usable_processors() { return usable_cpus(); }

namespace {

// The jobs as the threads take them: the next job to start, and what each one threw.
struct job_queue {
    unsigned long jobs;
    const std::function<void(unsigned long)>& job;
    std::atomic<unsigned long> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> thrown;

    job_queue(unsigned long n, const std::function<void(unsigned long)>& f) : jobs(n), job(f), thrown(n) {}

    void work() {
        for (unsigned long i; !failed.load() && (i = next.fetch_add(1)) < jobs;) {
            try {
                job(i);
            } catch (...) {
                // Each index is drawn once, so no two threads write the same slot and the vector
                // needs no lock.
                thrown[i] = std::current_exception();
                failed.store(true);
            }
        }
    }
};

}  // namespace

void run_side_by_side(unsigned long jobs, unsigned threads, const std::function<void(unsigned long)>& job) {
    job_queue queue(jobs, job);
    if (threads > jobs) threads = (unsigned)jobs;
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; t++) helpers.emplace_back(&job_queue::work, &queue);
    } catch (const std::system_error&) {
        // Fewer threads take longer, and compute the same.
    }
    queue.work();
    // The helpers point at the queue on this stack frame, so all must be joined before a rethrow
    // leaves it.
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : queue.thrown)
        if (e) std::rethrow_exception(e);
}
