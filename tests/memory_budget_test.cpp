// The memory limit of the process's control group, read from a small tree laid out
// as /sys/fs/cgroup is, for both versions of control groups.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "core_support.h"
#include "io/memory_budget.h"

namespace {

void write_limit(const scratch_dir& root, const std::string& dir, const char* file, const char* text) {
    std::filesystem::create_directories(root.path / dir);
    write_text((root.path / dir / file).string(), text);
}

TEST(MemoryBudget, GroupLimitIsTheLeastOnTheWayUp) {
    scratch_dir root;
    write_limit(root, "a/b", "memory.max", "max\n");
    write_limit(root, "a", "memory.max", "268435456\n");
    write_limit(root, "memory/x/y", "memory.limit_in_bytes", "9223372036854771712\n");
    write_limit(root, "memory/x", "memory.limit_in_bytes", "134217728\n");
    write_limit(root, "unified/u", "memory.max", "67108864\n");
    struct group_case {
        const char* proc_cgroup;
        unsigned long long limit;
    };
    const group_case cases[] = {
        {"0::/a/b\n", 256ULL << 20},                                 // version 2, the limit of the parent
        {"0::/\n", ULLONG_MAX},                                      // the root group: no limit
        {"4:memory:/x/y\n0::/\n", 128ULL << 20},                     // version 1, the limit of the parent
        {"3:cpu,memory:/x\n", 128ULL << 20},                         // memory among other controllers
        {"4:cpu:/x/y\n", ULLONG_MAX},                                // no memory controller named
        {"1:memory:/x/y\n0::/u\n", 64ULL << 20},                     // a hybrid layout: the least of both
        {"0::/missing/group\n", ULLONG_MAX},
        {"", ULLONG_MAX},
    };
    for (const group_case& c : cases)
        EXPECT_EQ(cgroup_memory_limit(root.path.string(), c.proc_cgroup), c.limit) << c.proc_cgroup;
}

}  // namespace
