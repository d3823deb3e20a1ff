// The worker team: every item of every job runs exactly once, whatever the number of
// items beside the number of members, and the job is over only when all have run.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/workers.h"

namespace {

struct job_record {
    std::vector<std::atomic<unsigned>> runs;
    explicit job_record(unsigned long items) : runs(items) {}
};

void count_run(void* context, unsigned long item) {
    static_cast<job_record*>(context)->runs[item].fetch_add(1, std::memory_order_relaxed);
}

// Jobs one after the other as training runs them: item counts below, at and far
// above the number of members, with members that take part in some jobs and sit out
// others (so that their shares and counts are left from jobs long past).
TEST(Workers, EveryItemOfEveryJobRunsOnce) {
    unsigned most = usable_cpus() < 8 ? 8 : usable_cpus();
    unsigned team = workers_start(most);
    workers_hold(true);
    const unsigned long item_counts[] = {0, 1, 2, 3, 5, 7, 8, 15, 16, 17, 64, 1000};
    unsigned long job = 0;
    for (unsigned round = 0; round < 600; round++)
        for (unsigned long items : item_counts) {
            unsigned members = 1 + (unsigned)(job++ * 7 % team);
            job_record r(items);
            workers_run(count_run, &r, items, members);
            for (unsigned long i = 0; i < items; i++)
                ASSERT_EQ(r.runs[i].load(), 1u) << "item " << i << " of " << items << " on " << members << " members";
        }
    workers_hold(false);
}

}  // namespace
