#include "workers.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The limit of the team: past it no machine of ours has cores to give.
const unsigned MAX_MEMBERS = 256;

// How long a member spins for the next job of a held team before it sleeps.
const std::chrono::microseconds SPIN_TIME(200);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

struct team {
    std::vector<std::thread> threads;     // members 1, 2, ...; member 0 is the caller
    std::atomic<unsigned long> generation{0};  // bumped once per job
    std::atomic<unsigned> finished{0};    // members done with the current job
    std::atomic<unsigned> sleeping{0};    // members waiting on `wake`
    std::atomic<bool> held{false};
    std::atomic<bool> quitting{false};
    std::mutex lock;
    std::condition_variable wake;
    job_fn job = nullptr;
    void* context = nullptr;
    unsigned parts = 0;

    ~team() {
        quitting.store(true);
        generation.fetch_add(1);
        {
            std::lock_guard<std::mutex> g(lock);
            wake.notify_all();
        }
        for (std::thread& t : threads) t.join();
    }

    // Waits until the generation moves past `seen`; spins only while the team is held.
    unsigned long next_job(unsigned long seen) {
        auto start = std::chrono::steady_clock::now();
        for (unsigned spins = 0; held.load(std::memory_order_relaxed); spins++) {
            unsigned long g = generation.load(std::memory_order_acquire);
            if (g != seen) return g;
            cpu_relax();
            if ((spins & 255) == 255 && std::chrono::steady_clock::now() - start > SPIN_TIME) break;
        }
        std::unique_lock<std::mutex> g(lock);
        sleeping.fetch_add(1);
        wake.wait(g, [&] { return generation.load() != seen; });
        sleeping.fetch_sub(1);
        return generation.load(std::memory_order_acquire);
    }

    // `seen`: the generation when the member was made, so that it waits for the next job.
    void member(unsigned index, unsigned long seen) {
        for (;;) {
            seen = next_job(seen);
            if (quitting.load()) return;
            if (index < parts) job(context, index, parts);
            finished.fetch_add(1, std::memory_order_release);
        }
    }

    void run(job_fn j, void* c, unsigned p) {
        job = j;
        context = c;
        parts = p;
        finished.store(0, std::memory_order_relaxed);
        generation.fetch_add(1);  // sequentially consistent: pairs with `sleeping` below
        if (sleeping.load() > 0) {
            std::lock_guard<std::mutex> g(lock);
            wake.notify_all();
        }
        job(context, 0, parts);
        unsigned others = (unsigned)threads.size();
        for (unsigned spins = 0; finished.load(std::memory_order_acquire) != others; spins++) {
            if (spins < 4096)
                cpu_relax();
            else
                std::this_thread::yield();
        }
    }
};

team& the_team() {
    static team t;
    return t;
}

unsigned forced = 0;

// ceil(quota / period) from the control group's files; 0 when there is no quota.
unsigned quota_cpus() {
    long long quota = 0, period = 0;
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
        if (std::fscanf(f, "%lld %lld", &quota, &period) != 2) quota = 0;
        std::fclose(f);
    } else {
        std::FILE* q = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r");
        std::FILE* p = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r");
        if (q == nullptr || p == nullptr || std::fscanf(q, "%lld", &quota) != 1 || std::fscanf(p, "%lld", &period) != 1)
            quota = 0;
        if (q != nullptr) std::fclose(q);
        if (p != nullptr) std::fclose(p);
    }
    if (quota <= 0 || period <= 0) return 0;  // "max" reads as no number
    return (unsigned)((quota + period - 1) / period);
}

}  // namespace

unsigned usable_cpus() {
    static const unsigned cpus = [] {
        cpu_set_t set;
        unsigned n = sched_getaffinity(0, sizeof set, &set) == 0 ? (unsigned)CPU_COUNT(&set) : 1;
        unsigned q = quota_cpus();
        if (q != 0 && q < n) n = q;
        if (n > MAX_MEMBERS) n = MAX_MEMBERS;
        return n < 1 ? 1 : n;
    }();
    return cpus;
}

unsigned workers_start(unsigned members) {
    team& t = the_team();
    if (members > MAX_MEMBERS) members = MAX_MEMBERS;
    // A thread that cannot be made leaves the team smaller; training then splits its
    // work into fewer parts, with the same results.
    while (t.threads.size() + 1 < members) {
        try {
            t.threads.emplace_back(&team::member, &t, (unsigned)t.threads.size() + 1, t.generation.load());
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    return (unsigned)t.threads.size() + 1;
}

void workers_run(job_fn job, void* context, unsigned parts) {
    if (parts <= 1) {
        job(context, 0, 1);
        return;
    }
    the_team().run(job, context, parts);
}

void workers_hold(bool held) { the_team().held.store(held); }

void workers_force_count(unsigned n) { forced = n; }

unsigned workers_forced_count() { return forced; }
