// The worker threads of training: a fixed team that runs one job at a time together
// with the calling thread, each member on its own part of the work.
//
// Between the jobs of one training run the members wait by spinning briefly, so that
// a phase of an epoch starts within a microsecond; otherwise, and always once the
// run is over, they sleep on a condition variable and cost nothing at the prompt.
#ifndef QVR_WORKERS_H
#define QVR_WORKERS_H

// One part of a job: `part` counts from 0 to `parts` - 1; part 0 runs on the caller.
typedef void (*job_fn)(void* context, unsigned part, unsigned parts);

// The processors this process may use: its affinity mask, capped by the CPU quota
// of its control group (cgroup v2 cpu.max or v1 cpu.cfs_quota_us). At least 1.
unsigned usable_cpus();

// Starts threads until the team has `members` (the caller included), as far as the
// system lets it; returns the size it has. Threads are made once and kept.
unsigned workers_start(unsigned members);

// Runs job(context, p, parts) for every p < parts on as many members, and returns
// when all are done. `parts` is at most the team's size.
void workers_run(job_fn job, void* context, unsigned parts);

// While held, the members spin between jobs for a short while before sleeping;
// released, they sleep at once.
void workers_hold(bool held);

// Test seam: every training run uses exactly n members (clipped to what can be
// started), whatever its size. 0 restores the automatic choice. Only tests set it.
void workers_force_count(unsigned n);
unsigned workers_forced_count();

#endif
