// Trainings side by side: jobs run on threads of their own, each job on its own
// objects (a network, its samples, its state), so that what a job computes does not
// depend on how many threads run them or on which finishes first. Each training
// leases a worker team of its own for as many threads as its options ask; a job that
// is one of many asks for one (train_options.threads = 1), its thread being the share.
#ifndef QVR_SIDE_BY_SIDE_H
#define QVR_SIDE_BY_SIDE_H

#include <functional>

// The processors this process may use (the affinity mask, capped by the CPU quota of
// its control group), at least 1.
unsigned usable_processors();

// Runs job(i) for every i < jobs, in order of i, on `threads` threads (the caller's
// among them; at most one a job); returns when all are done. Once a job throws, no
// further job starts, and the exception of the lowest job that threw is thrown
// again here.
void run_side_by_side(unsigned long jobs, unsigned threads, const std::function<void(unsigned long)>& job);

#endif
