// The worker threads of training: a fixed team that runs one job at a time together
// with the calling thread. A job is a number of work items, cut into one share of
// consecutive items per member (the caller is member 0). Each member claims the
// items of its own share one after the other, then those left in the others' shares,
// so that a member the system has not scheduled yet holds nobody up; the job is done
// when all its items are. With the same numbering in every job, an item's data stays
// on one core from job to job. Which member runs an item never changes what the item
// computes.
//
// Between the jobs of one training run the members wait by spinning briefly, so that
// a phase of an epoch starts within a microsecond; otherwise, and always once the
// run is over, they sleep on a condition variable and cost nothing at the prompt.
#ifndef QVR_WORKERS_H
#define QVR_WORKERS_H

// Runs work item `item` of a job.
typedef void (*item_fn)(void* context, unsigned long item);

// The most work items of one job.
const unsigned long WORKERS_MAX_ITEMS = (1UL << 20) - 1;

// The processors this process may use: its affinity mask, capped by the CPU quota
// of its control group (cgroup v2 cpu.max or v1 cpu.cfs_quota_us). At least 1.
unsigned usable_cpus();

// Starts threads until the team has `members` (the caller included), as far as the
// system lets it; returns the size it has then. Threads are made once and kept.
unsigned workers_start(unsigned members);

// Runs run(context, i) for every item i < items (at most WORKERS_MAX_ITEMS) on the
// caller and on up to members - 1 threads of the team, and returns when all are done.
void workers_run(item_fn run, void* context, unsigned long items, unsigned members);

// While held, the members spin between jobs for a short while before sleeping;
// released, they sleep at once.
void workers_hold(bool held);

// Test seam: every training run uses exactly n members (clipped to what can be
// started), whatever its size. 0 restores the automatic choice. Only tests set it.
void workers_force_count(unsigned n);
unsigned workers_forced_count();

#endif
