#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>

namespace {

// The limit of the team, which the job word can count.
const unsigned MAX_MEMBERS = 255;

// How long a member spins for the next job of a held team before it sleeps.
const std::chrono::microseconds SPIN_TIME(200);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The job in one word, so that a member reads all of it at once: its number (bits
// 32..63, which come round again only after billions of jobs), how many members may
// take part (20..27) and its item count (0..19).
typedef unsigned long long ticket_t;
const int GEN_SHIFT = 32, MEMBERS_SHIFT = 20;
const ticket_t FIELD = (1ULL << MEMBERS_SHIFT) - 1;
const ticket_t GENERATIONS = 0xFFFFFFFF;

inline ticket_t generation_of(ticket_t t) { return t >> GEN_SHIFT; }
inline unsigned members_of(ticket_t t) { return (unsigned)(t >> MEMBERS_SHIFT & 0xFF); }
inline unsigned long items_of(ticket_t t) { return (unsigned long)(t & FIELD); }

// Member j's share of a job: items [first_of(j), first_of(j + 1)).
inline unsigned long first_of(unsigned j, unsigned long items, unsigned members) { return items * j / members; }

// The next unclaimed item of one share, with the job's number beside it (bits
// 32..63), so that claiming it (adding 1 with a compare-and-swap) fails once the word
// belongs to another job. Each on a cache line of its own: its member claims from it
// without touching anybody else's line.
struct alignas(64) share {
    std::atomic<unsigned long long> next{0};
};
const int SHARE_GEN_SHIFT = 32;

// How many items a member ran of a job, with the job's number beside it (bits
// 32..63), on a line of its own: written once per job by its member, so that nobody's
// count moves from core to core with every item. Cleared when a job is published, so
// that a member that ran nothing of this job leaves no count of an older one.
struct alignas(64) tally {
    std::atomic<unsigned long long> ran{0};
};

}  // namespace

struct worker_team {
    unsigned size = 1;                     // members, the caller included
    unsigned long born = 0;                // the process's fork count when the team was made
    worker_team* next_idle = nullptr;      // the pool's lists
    std::atomic<ticket_t> ticket{0};
    share shares[MAX_MEMBERS];
    tally tallies[MAX_MEMBERS];
    std::atomic<bool> asleep[MAX_MEMBERS]; // member j waits on `wake`
    std::atomic<bool> held{false};
    std::mutex lock;
    std::condition_variable wake;
    // Written only while no item of any job is unfinished; read after a claim.
    item_fn run_item = nullptr;
    void* context = nullptr;

    worker_team() {
        for (std::atomic<bool>& a : asleep) a.store(false, std::memory_order_relaxed);
    }

    void publish(unsigned long items, unsigned members) {
        ticket_t generation = (generation_of(ticket.load()) + 1) & GENERATIONS;
        for (unsigned j = 0; j < members; j++) {
            shares[j].next.store(generation << SHARE_GEN_SHIFT | first_of(j, items, members), std::memory_order_relaxed);
            tallies[j].ran.store(0, std::memory_order_relaxed);
        }
        ticket.store(generation << GEN_SHIFT | (ticket_t)members << MEMBERS_SHIFT | (ticket_t)items);
        // Sequentially consistent with the sleeper's flag and test; only the members of
        // this job are woken for it.
        for (unsigned j = 1; j < members; j++)
            if (asleep[j].load()) {
                std::lock_guard<std::mutex> g(lock);
                wake.notify_all();
                return;
            }
    }

    // Claims and runs the items of share j of the job numbered `generation` until
    // none is left there; returns how many it ran.
    unsigned long work_share(ticket_t generation, unsigned j, unsigned long end) {
        unsigned long ran = 0;
        unsigned long long w = shares[j].next.load(std::memory_order_acquire);
        while (w >> SHARE_GEN_SHIFT == generation && (w & FIELD) < end) {
            if (!shares[j].next.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) continue;
            run_item(context, (unsigned long)(w & FIELD));
            ran++;
            w = shares[j].next.load(std::memory_order_acquire);
        }
        return ran;
    }

    // Member `index` runs its own share of the job numbered `generation` first, so
    // that the items with the same numbers in the jobs of one training run (the same
    // samples, say) stay on one core and in its caches; then it helps the others with
    // theirs. Returns how many items it ran.
    unsigned long work(ticket_t generation, unsigned index) {
        ticket_t t = ticket.load(std::memory_order_acquire);
        if (generation_of(t) != generation) return 0;
        unsigned members = members_of(t);
        unsigned long items = items_of(t);
        unsigned long ran = work_share(generation, index, first_of(index + 1, items, members));
        // The others' shares all read at once, so that their lines come over side by
        // side rather than one after the other; only those with items left are visited.
        unsigned long long seen[MAX_MEMBERS];
        for (unsigned j = 0; j < members; j++) seen[j] = shares[j].next.load(std::memory_order_relaxed);
        for (unsigned k = 1; k < members; k++) {
            unsigned j = (index + k) % members;
            unsigned long end = first_of(j + 1, items, members);
            if (seen[j] >> SHARE_GEN_SHIFT == generation && (seen[j] & FIELD) < end) ran += work_share(generation, j, end);
        }
        return ran;
    }

    // The items of the job numbered `generation` that have run, as the members'
    // tallies and the caller's own count say.
    unsigned long items_run(ticket_t generation, unsigned members, unsigned long own) {
        unsigned long sum = own;
        for (unsigned j = 1; j < members; j++) {
            unsigned long long r = tallies[j].ran.load(std::memory_order_acquire);
            if (r >> SHARE_GEN_SHIFT == generation) sum += (unsigned long)(r & FIELD);
        }
        return sum;
    }

    // Member `index` waits for a job other than `seen` that it takes part in; it spins
    // only while the team is held and it took part in the last job.
    ticket_t next_job(unsigned index, ticket_t seen, bool spin) {
        auto start = std::chrono::steady_clock::now();
        for (unsigned spins = 0; spin && held.load(std::memory_order_relaxed); spins++) {
            ticket_t t = ticket.load(std::memory_order_acquire);
            if (generation_of(t) != seen) return t;
            cpu_relax();
            if ((spins & 255) == 255 && std::chrono::steady_clock::now() - start > SPIN_TIME) break;
        }
        std::unique_lock<std::mutex> g(lock);
        asleep[index].store(true);
        wake.wait(g, [&] {
            ticket_t t = ticket.load();
            return generation_of(t) != seen && index < members_of(t);
        });
        asleep[index].store(false);
        return ticket.load(std::memory_order_acquire);
    }

    void member(unsigned index, ticket_t seen) {
        for (bool took_part = true;;) {
            ticket_t t = next_job(index, seen, took_part);
            seen = generation_of(t);
            took_part = index < members_of(t);
            if (!took_part) continue;
            unsigned long ran = work(seen, index);
            if (ran > 0) tallies[index].ran.store(seen << SHARE_GEN_SHIFT | ran, std::memory_order_release);
        }
    }

    void run(item_fn f, void* c, unsigned long items, unsigned members) {
        run_item = f;
        context = c;
        publish(items, members);
        ticket_t generation = generation_of(ticket.load());
        unsigned long own = work(generation, 0);
        for (unsigned spins = 0; items_run(generation, members, own) != items; spins++) {
            if (spins < 4096)
                cpu_relax();
            else
                std::this_thread::yield();
        }
    }

    // Starts threads until the team has `members`, as far as the system lets it. A
    // thread that cannot be made leaves the team smaller; training then splits its
    // work into fewer parts, with the same results. The threads take no signal: the
    // prompt relies on a signal it blocks staying pending for the main thread. They
    // live as long as the process: a team is never destroyed.
    void grow(unsigned members) {
        if (members > MAX_MEMBERS) members = MAX_MEMBERS;
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        for (; size < members; size++) {
            try {
                std::thread(&worker_team::member, this, size, generation_of(ticket.load())).detach();
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

namespace {

// The teams of the process. Made once and never destroyed, as its teams are, so that
// no exit waits for a thread; a forked child moves the parent's teams, which have no
// threads there, to `forsaken`, where they stay reachable and unused.
struct team_pool {
    std::mutex lock;
    worker_team* idle = nullptr;
    worker_team* forsaken = nullptr;
    std::atomic<unsigned> leased{0};
    std::atomic<unsigned long> forks{0};

    // Whether team a serves `members` better than team b: one that has them before one
    // that has not; of two that have them the smaller, of two that have not the larger.
    static bool better(const worker_team* a, const worker_team* b, unsigned members) {
        bool a_fits = a->size >= members, b_fits = b->size >= members;
        if (a_fits != b_fits) return a_fits;
        return a_fits ? a->size < b->size : a->size > b->size;
    }

    // The idle team that serves `members` best, out of the list; null for none.
    worker_team* take_idle(unsigned members) {
        std::lock_guard<std::mutex> g(lock);
        worker_team** best = nullptr;
        for (worker_team** t = &idle; *t != nullptr; t = &(*t)->next_idle)
            if (best == nullptr || better(*t, *best, members)) best = t;
        if (best == nullptr) return nullptr;
        worker_team* taken = *best;
        *best = taken->next_idle;
        return taken;
    }

    void put(worker_team*& list, worker_team* t) {
        t->next_idle = list;
        list = t;
    }
};

team_pool& the_pool();

void before_fork() { the_pool().lock.lock(); }
void after_fork_in_parent() { the_pool().lock.unlock(); }
void after_fork_in_child() {
    team_pool& p = the_pool();
    p.forks.fetch_add(1);
    p.leased.store(0);
    while (worker_team* t = p.idle) {
        p.idle = t->next_idle;
        p.put(p.forsaken, t);
    }
    p.lock.unlock();
}

team_pool& the_pool() {
    static team_pool* pool = [] {
        team_pool* p = new team_pool;
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return p;
    }();
    return *pool;
}

bool forsaken(const worker_team* t) { return t->born != the_pool().forks.load(std::memory_order_relaxed); }

// A job's members while `leased` teams share the processors.
unsigned members_of_share(unsigned members, unsigned leased) {
    unsigned share = leased > 1 ? usable_cpus() / leased : members;
    if (share < 1) share = 1;
    return members < share ? members : share;
}

std::atomic<unsigned> forced{0};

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

unsigned worker_lease::take(unsigned members) {
    give_back();
    if (members <= 1) return 1;
    team_pool& p = the_pool();
    worker_team* t = p.take_idle(members);
    if (t == nullptr) {
        t = new (std::nothrow) worker_team;
        if (t == nullptr) return 1;
        t->born = p.forks.load();
    }
    t->grow(members);
    if (t->size <= 1) {
        std::lock_guard<std::mutex> g(p.lock);
        p.put(p.idle, t);
        return 1;
    }
    t->held.store(true);
    team = t;
    p.leased.fetch_add(1);
    return t->size;
}

void worker_lease::give_back() {
    if (team == nullptr) return;
    team_pool& p = the_pool();
    team->held.store(false);
    if (!forsaken(team)) {
        p.leased.fetch_sub(1);
        std::lock_guard<std::mutex> g(p.lock);
        p.put(p.idle, team);
    } else {
        std::lock_guard<std::mutex> g(p.lock);
        p.put(p.forsaken, team);
    }
    team = nullptr;
}

void worker_lease::run(item_fn run, void* context, unsigned long items, unsigned members) {
    if (team == nullptr || forsaken(team))
        members = 1;
    else if (members > team->size)
        members = team->size;
    members = members_of_share(members, the_pool().leased.load(std::memory_order_relaxed));
    if (members <= 1 || items <= 1) {
        for (unsigned long i = 0; i < items; i++) run(context, i);
        return;
    }
    team->run(run, context, items, members);
}

void workers_force_count(unsigned n) { forced = n; }

unsigned workers_forced_count() { return forced; }
