// Out of memory at every block request: the network ends up whole or empty, never
// half built, and whatever the user does next works.
//
// A list that loses its block drops the pointers it held; when those are the only
// ones to a bias synapse, the synapse is never destroyed. Running out of memory is
// allowed to lose those few objects, so the runs that inject a failure are kept out
// of the leak check.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QVR_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVR_LSAN 1
#endif
#endif
#ifdef QVR_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include "core_support.h"
#include "shell/lang.h"
#include "core/net.h"

namespace {

// Allocations made while one of these lives are not reported as leaks.
struct leaks_accepted {
    leaks_accepted() {}  // user-provided, so that an unused guard draws no warning
#ifdef QVR_LSAN
    __lsan::ScopedDisabler disabler;
#endif
};

// The first block request after this one fails; reset when the guard goes.
struct failing_request {
    explicit failing_request(unsigned long k) { array_fail_block_request(k); }
    ~failing_request() { array_fail_block_request(0); }
};

// A 2-2-1 network with two samples, every value exactly representable.
const char XOR_FILE[] =
    "Input: 2\nHidden: 2\nOutput: 1\nSample: 2\n\nBias:\n0.2500000000000000\n-0.5000000000000000\n"
    "0.1250000000000000\n\nSynapse:\n0.7500000000000000\n-0.3750000000000000\n0.0625000000000000\n"
    "1.5000000000000000\n-2.0000000000000000\n0.8750000000000000\n\nSampleInput:\n0.0000000000000000\n"
    "1.0000000000000000\n1.0000000000000000\n0.0000000000000000\n\nSampleOutput:\n1.0000000000000000\n"
    "0.0000000000000000\n\n";

bool is_empty(const net_c& n) {
    return n.n_neu == 0 && n.n_in == 0 && n.n_hid == 0 && n.n_out == 0 && n.n_sample == 0 && n.neuron_count() == 0 &&
           n.weight_count() == 0 && n.sample_in == nullptr && n.sample_out == nullptr;
}

// Every neuron and synapse in place, with both lists of every neuron complete.
bool is_whole(const net_c& n, unsigned long i, unsigned long h, unsigned long o) {
    if (n.n_in != i || n.n_hid != h || n.n_out != o || n.n_neu != i + h + o) return false;
    if (n.neuron_count() != i + h + o || n.weight_count() != i * h + h * o) return false;
    for (unsigned long k = 0; k < n.n_neu; k++) {
        const neu_c* u = n.neuron(k);
        unsigned long in = k < i ? 0 : k < i + h ? i : h;
        unsigned long out = k < i ? h : k < i + h ? o : 0;
        if (u->incoming_count() != 1 + in || u->outgoing_count() != out) return false;
        if (u->bias()->type != SYN_BIAS) return false;
    }
    return true;
}

class FailingBlocks : public core_test {
protected:
    scratch_dir dir;
    std::string good = dir / "xor.net";
    void SetUp() override {
        core_test::SetUp();
        write_text(good, XOR_FILE);
    }

    // What a user may do next with a network that came out of a failure.
    void use(net_c& n, unsigned long k) {
        n.push(random);
        n.learn(1e-6f, stopping_after(3).options());
        std::string saved = dir / "saved.net";
        if (n.n_neu == 0) {
            EXPECT_EQ(n.save_net(saved.c_str()), -1) << "request " << k;
            ASSERT_EQ(n.load_net(good.c_str()), 0) << "an emptied network takes a load, request " << k;
            EXPECT_TRUE(is_whole(n, 2, 2, 1)) << "request " << k;
            ASSERT_EQ(n.save_net(saved.c_str()), 0);
            EXPECT_EQ(read_text(saved), XOR_FILE) << "request " << k;
        } else {
            ASSERT_EQ(n.save_net(saved.c_str()), 0) << "request " << k;
            net_c again;
            ASSERT_EQ(again.load_net(saved.c_str()), 0) << "request " << k;
            EXPECT_EQ(n.load_net(good.c_str()), -1) << "request " << k;
        }
    }
};

// Building requests one block for the neuron list, one per bias, and three per
// synapse (its two neurons' lists and the network's list): 1 + 7 + 3 * 10 for 3-2-2.
TEST_F(FailingBlocks, BuildingIsWholeOrEmptyAndUsable) {
    const unsigned long requests = 1 + 7 + 3 * 10;
    for (unsigned long k = 1; k <= requests + 1; k++) {
        leaks_accepted accepted;
        net_c n;
        {
            failing_request fail(k);
            n.set(3, 2, 2, random);
        }
        if (k <= requests)
            EXPECT_TRUE(is_empty(n)) << "request " << k << " failed, yet the network is not empty";
        else
            EXPECT_TRUE(is_whole(n, 3, 2, 2)) << "no request failed, yet the network is not whole";
        use(n, k);
    }
}

// A load that runs out of memory fails and leaves the network empty; a load that
// does not run out of memory restores every value of the file.
TEST_F(FailingBlocks, LoadingIsWholeOrFails) {
    const unsigned long requests = 1 + 5 + 3 * 6;
    for (unsigned long k = 1; k <= requests + 1; k++) {
        leaks_accepted accepted;
        net_c n;
        int result;
        {
            failing_request fail(k);
            result = n.load_net(good.c_str());
        }
        if (k <= requests) {
            EXPECT_EQ(result, -1) << "request " << k << " failed, yet the load succeeded";
            EXPECT_TRUE(is_empty(n)) << "request " << k;
        } else {
            ASSERT_EQ(result, 0);
            EXPECT_TRUE(is_whole(n, 2, 2, 1));
        }
        use(n, k);
    }
}

// Tearing a network down shrinks its neurons' lists one synapse at a time; a shrink
// that fails drops the list, and the rest of the teardown must not trip over it.
TEST_F(FailingBlocks, TeardownThatRunsOutOfMemoryIsSafe) {
    const unsigned long shrinks = 2 * 10;
    for (unsigned long k = 1; k <= shrinks; k++) {
        leaks_accepted accepted;
        net_c* n = new net_c(3, 2, 2, random);
        ASSERT_TRUE(is_whole(*n, 3, 2, 2));
        failing_request fail(k);
        delete n;
    }
}

// With the size check set aside, networks far larger than the address space that
// ulimit -v leaves: building and loading run out of memory part-way, in the middle of
// making neurons and synapses, and end with an empty network instead of ending the
// program. The child's exit status says which step went wrong.
TEST_F(FailingBlocks, RunningOutOfAddressSpaceLeavesTheNetworkEmpty) {
#ifdef QVR_LSAN
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    std::string wide = dir / "wide.net";
    // As long as its 1002001 values would be, so that the load gets as far as building.
    write_text(wide, "Input: 1000\nHidden: 1000\nOutput: 1\nSample: 0\n" + std::string(2 << 20, '\n'));
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        unsigned long long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) _exit(10);
        std::fclose(statm);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = pages * sysconf(_SC_PAGESIZE) + (48ULL << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
        net_c::set_memory_limit(1ULL << 50);
        {
            net_c built;
            built.set(600, 600, 600, random);
            if (!is_empty(built)) _exit(1);
        }
        {
            net_c loaded;
            file_error why;
            if (loaded.load_net(wide.c_str(), why) != -1 || why.cause != file_error::NO_MEMORY) _exit(2);
            if (!is_empty(loaded)) _exit(3);
        }
        net_c after(3, 2, 2, random);
        _exit(is_whole(after, 3, 2, 2) ? 0 : 4);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------- the commands

// The shell runs in a child process on a script, with request k failing; the child's
// transcript comes back as text. The exit status is part of the result: a sanitizer
// report or a crash ends the child with another status.
struct shell_run {
    int status;
    std::string transcript;
};

shell_run run_shell(const scratch_dir& dir, const std::string& script, unsigned long k) {
    std::string in = dir / "script", out = dir / "transcript";
    write_text(in, script);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0 || !std::freopen(in.c_str(), "r", stdin) ||
            !std::freopen(out.c_str(), "w", stdout))
            _exit(90);
        leaks_accepted accepted;
        array_fail_block_request(k);
        int status = shell_main();
        std::fflush(stdout);
        _exit(status);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_text(out)};
}

const std::string NO_MEMORY = "\n  Not enough memory !\n\n";

std::string net_info(unsigned long i, unsigned long h, unsigned long o, unsigned long s) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "\n  Number of neurons: %lu\n  Number of input neurons: %lu\n  Number of hidden neurons: %lu\n"
                  "  Number of output neurons: %lu\n  Number of samples: %lu\n\n",
                  i + h + o, i, h, o, s);
    return text;
}

// `net` replaces the network; whichever request fails, the new network is either
// whole (its info shows its sizes) or empty with the memory message, and `sample`,
// `run`, `learn`, `save` and `load` then work on it. The load succeeds exactly when
// the network was left empty.
TEST_F(FailingBlocks, NetCommandIsWholeOrEmpty) {
    const std::string script =
        "net 2 2 1\nnet 3 1 2\ninfo net\nsample 1\n010 11\ninfo net\nrun 101\nlearn 0.2\n"
        "save again.net\nload xor.net\ninfo net\nquit\n";
    shell_run clean = run_shell(dir, script, 0);
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.transcript.find(NO_MEMORY), std::string::npos);
    ASSERT_NE(clean.transcript.find(net_info(3, 1, 2, 1)), std::string::npos) << clean.transcript;

    const std::string start = "Quorvane - QVR 1.12\nType help for the list of commands.\n\n>";
    const std::string load_failed = "\n  Error while loading network from the file: xor.net\n\n>";
    auto ends_with = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    ASSERT_TRUE(ends_with(clean.transcript, load_failed + net_info(3, 1, 2, 1) + ">")) << clean.transcript;

    int emptied = 0;
    for (unsigned long k = 1; k <= 120; k++) {
        shell_run r = run_shell(dir, script, k);
        ASSERT_EQ(r.status, 0) << "request " << k << "\n" << r.transcript;
        if (r.transcript == clean.transcript) continue;
        emptied++;
        std::string::size_type first = r.transcript.find(NO_MEMORY);
        ASSERT_NE(first, std::string::npos) << "request " << k << "\n" << r.transcript;
        EXPECT_EQ(r.transcript.find(NO_MEMORY, first + 1), std::string::npos) << "request " << k;
        if (r.transcript.compare(0, start.size() + NO_MEMORY.size(), start + NO_MEMORY) == 0) {
            // The first `net` failed; the second one builds as usual.
            EXPECT_NE(r.transcript.find(">" + net_info(3, 1, 2, 0)), std::string::npos) << "request " << k;
            EXPECT_TRUE(ends_with(r.transcript, load_failed + net_info(3, 1, 2, 1) + ">"))
                << "request " << k << "\n" << r.transcript;
        } else {
            // The second `net` failed: it is empty, so the load fills it.
            EXPECT_NE(r.transcript.find(NO_MEMORY + ">" + net_info(0, 0, 0, 0)), std::string::npos)
                << "request " << k << "\n" << r.transcript;
            EXPECT_TRUE(ends_with(r.transcript, ">" + net_info(2, 2, 1, 2) + ">"))
                << "request " << k << "\n" << r.transcript;
        }
    }
    EXPECT_GT(emptied, 0) << "no request failed where it shows";
}

}  // namespace
