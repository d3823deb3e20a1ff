// The worker team: every item of every job runs exactly once, whatever the number of
// items beside the number of members, and the job is over only when all have run;
// trainings on threads of their own each drive a team of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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
// others (so that their shares and counts are left from jobs long past). Returns the
// first item that did not run exactly once, as a message; empty where all did.
std::string run_jobs(unsigned rounds) {
    unsigned most = usable_cpus() < 8 ? 8 : usable_cpus();
    worker_lease lease;
    unsigned team = lease.take(most);
    const unsigned long item_counts[] = {0, 1, 2, 3, 5, 7, 8, 15, 16, 17, 64, 1000};
    unsigned long job = 0;
    for (unsigned round = 0; round < rounds; round++)
        for (unsigned long items : item_counts) {
            unsigned members = 1 + (unsigned)(job++ * 7 % team);
            job_record r(items);
            lease.run(count_run, &r, items, members);
            for (unsigned long i = 0; i < items; i++)
                if (r.runs[i].load() != 1)
                    return "item " + std::to_string(i) + " of " + std::to_string(items) + " ran " +
                           std::to_string(r.runs[i].load()) + " times on " + std::to_string(members) + " members";
        }
    return "";
}

TEST(Workers, EveryItemOfEveryJobRunsOnce) { EXPECT_EQ(run_jobs(600), ""); }

// Callers on threads of their own, each with its lease, at once; and the teams they
// gave back taken again by as many.
TEST(Workers, CallersAtOnceEachDriveTheirOwnTeam) {
    for (unsigned callers : {2u, 8u}) {
        for (int again = 0; again < 2; again++) {
            std::vector<std::string> result(callers);
            std::vector<std::thread> threads;
            for (unsigned c = 0; c < callers; c++) threads.emplace_back([&result, c] { result[c] = run_jobs(60); });
            for (std::thread& t : threads) t.join();
            for (unsigned c = 0; c < callers; c++) EXPECT_EQ(result[c], "") << "caller " << c << " of " << callers;
        }
    }
}

// Without a team, or with a lease given back, the caller runs every item itself.
TEST(Workers, NoTeamRunsOnTheCaller) {
    worker_lease lease;
    EXPECT_EQ(lease.take(1), 1u);
    job_record r(5);
    lease.run(count_run, &r, 5, 4);
    lease.take(4);
    lease.give_back();
    lease.run(count_run, &r, 5, 4);
    for (unsigned long i = 0; i < 5; i++) EXPECT_EQ(r.runs[i].load(), 2u) << "item " << i;
}

}  // namespace
