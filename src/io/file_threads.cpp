/*
 * Sizes a team of threads by processors and pieces, then runs one job on it, the calling thread
 * included.
 */
#include "file_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

unsigned usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return (unsigned)CPU_COUNT(&set);
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace

unsigned file_threads_for(unsigned long long pieces) {
    unsigned long long n = usable_processors();
    if (n > FILE_THREADS_MAX) n = FILE_THREADS_MAX;
    // With 8 processors and 3 pieces n becomes 3; with 0 pieces it becomes 0, which the return
    // raises to 1.
    if (n > pieces) n = pieces;
    return n > 0 ? (unsigned)n : 1;
}

void run_file_threads(unsigned members, const std::function<void(unsigned member)>& job) {
    std::vector<std::thread> threads;
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so the block must come before the first one
    // is made.
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (unsigned m = 1; m < members; m++) {
        try {
            threads.emplace_back(job, m);
        } catch (const std::system_error&) {
            // The members already started carry on, numbered without a gap.
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    job(0);
    for (std::thread& t : threads) t.join();
}
