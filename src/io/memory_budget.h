// How many bytes a network may take. Half of the memory the process can have: the
// physical memory, or less where its control group is limited (cgroup v2 memory.max,
// v1 memory.limit_in_bytes, of its own group or of any group above it); and never
// more than the address space that its limit (ulimit -v) leaves free.
#ifndef QVR_MEMORY_BUDGET_H
#define QVR_MEMORY_BUDGET_H

#include <string>

unsigned long long memory_budget();

// The smallest memory limit of the groups that `proc_cgroup` (the text of
// /proc/self/cgroup) names, read under `cgroup_root` (/sys/fs/cgroup) for both
// versions of control groups; ULLONG_MAX where none is set or none can be read.
unsigned long long cgroup_memory_limit(const std::string& cgroup_root, const std::string& proc_cgroup);

#endif
