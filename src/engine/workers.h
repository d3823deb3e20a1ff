// The worker threads of training: a team that runs one job at a time together with
// the calling thread. A job is a number of work items, cut into one share of
// consecutive items per member (the caller is member 0). Each member claims the
// items of its own share one after the other, then those left in the others' shares,
// so that a member the system has not scheduled yet holds nobody up; the job is done
// when all its items are. With the same numbering in every job, an item's data stays
// on one core from job to job. Which member runs an item never changes what the item
// computes.
//
// A team belongs to one training at a time: the training takes it on a lease, and
// only the lease's holder runs jobs on it. Teams given back wait, asleep, for the
// next training to take one, so that threads are made once and kept; trainings that
// run at once, on threads of their own, each hold a team of their own. While several
// teams are leased, each job takes at most its share of the processors, so that the
// trainings together keep to them; the rest of its members sleep.
//
// Between the jobs of one lease the members wait by spinning briefly, so that a phase
// of an epoch starts within a microsecond; otherwise, and always once the lease is
// over, they sleep on a condition variable and cost nothing at the prompt.
//
// After a fork the child has none of the teams' threads: the teams of the parent are
// forsaken there (a job of a lease that crossed the fork runs on its caller alone) and
// the child's trainings make teams of their own.
#ifndef QVR_WORKERS_H
#define QVR_WORKERS_H

// Runs work item `item` of a job.
typedef void (*item_fn)(void* context, unsigned long item);

// The most work items of one job.
const unsigned long WORKERS_MAX_ITEMS = (1UL << 20) - 1;

// The processors this process may use: its affinity mask, capped by the CPU quota
// of its control group (cgroup v2 cpu.max or v1 cpu.cfs_quota_us). At least 1.
unsigned usable_cpus();

struct worker_team;

// A team lent to one training for as long as the lease lives.
class worker_lease {
public:
    worker_lease() = default;
    ~worker_lease() { give_back(); }

    // Takes a team of up to `members` (the caller included): an idle one, grown as far
    // as the system lets it, or a new one. Returns the members it has; 1 (no team)
    // where members is at most 1 or no thread can be started.
    unsigned take(unsigned members);
    // Hands the team back to the idle ones; nothing where none is held.
    void give_back();
    // Runs run(context, i) for every item i < items (at most WORKERS_MAX_ITEMS) on the
    // caller and on up to members - 1 threads of the team, and returns when all are
    // done; without a team, on the caller alone.
    void run(item_fn run, void* context, unsigned long items, unsigned members);

    worker_lease(const worker_lease&) = delete;
    worker_lease& operator=(const worker_lease&) = delete;

private:
    worker_team* team = nullptr;
};

// Test seam: every training run uses exactly n members (clipped to what can be
// started), whatever its size. 0 restores the automatic choice. Only tests set it.
void workers_force_count(unsigned n);
unsigned workers_forced_count();

#endif
