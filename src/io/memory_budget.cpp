#include "memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

unsigned long long physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 2ULL << 30;
    return (unsigned long long)pages * (unsigned long long)page_size;
}

// The number a limit file holds; ULLONG_MAX for "max", a missing file or other text.
unsigned long long limit_in(const std::string& path) {
    std::ifstream f(path);
    std::string word;
    if (!(f >> word) || word.find_first_not_of("0123456789") != std::string::npos) return ULLONG_MAX;
    errno = 0;
    unsigned long long n = std::strtoull(word.c_str(), nullptr, 10);
    return errno == 0 ? n : ULLONG_MAX;
}

// The smallest limit in `file` of the group at `path` under `dir` and of every group above it.
unsigned long long limit_up_from(const std::string& dir, std::string path, const char* file) {
    unsigned long long least = ULLONG_MAX;
    for (;;) {
        least = std::min(least, limit_in(dir + path + "/" + file));
        std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos || path.empty()) return least;
        path.erase(slash);
    }
}

bool lists_memory(const std::string& controllers) {
    std::stringstream list(controllers);
    std::string name;
    while (std::getline(list, name, ','))
        if (name == "memory") return true;
    return false;
}

// The address space left under the limit of ulimit -v; ULLONG_MAX without a limit.
unsigned long long free_address_space() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ULLONG_MAX;
    unsigned long long pages = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages;  // the first number: the size of the address space in use, in pages
    unsigned long long used = pages * (unsigned long long)sysconf(_SC_PAGESIZE);
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

// Each line of /proc/self/cgroup is "id:controllers:path"; version 2 has id 0 and no
// controllers, and its files lie in the root itself (or in "unified" beside the
// version 1 hierarchies).
unsigned long long cgroup_memory_limit(const std::string& cgroup_root, const std::string& proc_cgroup) {
    unsigned long long least = ULLONG_MAX;
    std::stringstream lines(proc_cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        std::string::size_type first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path == "/") path.clear();
        if (controllers.empty()) {
            least = std::min(least, limit_up_from(cgroup_root, path, "memory.max"));
            least = std::min(least, limit_up_from(cgroup_root + "/unified", path, "memory.max"));
        } else if (lists_memory(controllers)) {
            least = std::min(least, limit_up_from(cgroup_root + "/memory", path, "memory.limit_in_bytes"));
        }
    }
    return least;
}

unsigned long long memory_budget() {
    std::ifstream f("/proc/self/cgroup");
    std::stringstream text;
    text << f.rdbuf();
    unsigned long long memory = std::min(physical_memory(), cgroup_memory_limit("/sys/fs/cgroup", text.str()));
    return std::min(memory / 2, free_address_space());
}
