// The work watcher: building, saving and loading a network tell it how far they are,
// and its stop leaves the network empty, or the old file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <utility>
#include <vector>

#include "core_support.h"
#include "core/net.h"
#include "io/work_meter.h"

namespace {

// 128-256-128: 65536 synapses, 384 biases; the meter asks every 16384 units.
const unsigned long IN = 128, HID = 256, OUT = 128;
const unsigned long long SYNAPSES = IN * HID + HID * OUT;
const unsigned long long BIASES = HID + OUT;
const unsigned long long STRIDE = 16384;

std::vector<std::pair<unsigned long long, unsigned long long>> calls;
unsigned stop_at_call = 0;  // the call (from 1) that asks to stop; 0 for never

bool watch(unsigned long long done, unsigned long long total) {
    calls.emplace_back(done, total);
    return calls.size() != stop_at_call;
}

class WorkMeter : public core_test {
protected:
    void SetUp() override {
        core_test::SetUp();
        calls.clear();
        stop_at_call = 0;
        set_work_watcher(watch);
    }
    void TearDown() override {
        set_work_watcher(nullptr);
        core_test::TearDown();
    }
    scratch_dir dir;
};

// done is every multiple of STRIDE up to `last`, each of `total`.
std::vector<std::pair<unsigned long long, unsigned long long>> every_stride(unsigned long long last,
                                                                            unsigned long long total) {
    std::vector<std::pair<unsigned long long, unsigned long long>> v;
    for (unsigned long long d = STRIDE; d <= last; d += STRIDE) v.emplace_back(d, total);
    return v;
}

TEST_F(WorkMeter, BuildSaveAndLoadCountEverySynapseAndValue) {
    net_c built(IN, HID, OUT, random);
    EXPECT_EQ(calls, every_stride(SYNAPSES, SYNAPSES));

    // Two samples: 2 * (128 + 128) values after the weights.
    built.set_sample(2, new float[2 * IN](), new float[2 * OUT]());
    const unsigned long long values = BIASES + SYNAPSES + 2 * (IN + OUT);
    std::string path = dir / "net.txt";
    calls.clear();
    ASSERT_EQ(built.save_net(path.c_str()), 0);
    EXPECT_EQ(calls, every_stride(values, values));

    // A load builds every synapse, then reads every value.
    net_c loaded;
    calls.clear();
    ASSERT_EQ(loaded.load_net(path.c_str()), 0);
    EXPECT_EQ(calls, every_stride(SYNAPSES + values, SYNAPSES + values));
}

TEST_F(WorkMeter, StopLeavesTheNetworkEmpty) {
    stop_at_call = 2;
    net_c n(IN, HID, OUT, random);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(n.n_neu, 0u);
    EXPECT_EQ(n.weight_count(), 0u);
}

TEST_F(WorkMeter, StoppedSaveKeepsTheOldFile) {
    net_c n(IN, HID, OUT, random);
    std::string path = dir / "net.txt";
    write_text(path, "the old text\n");
    calls.clear();
    stop_at_call = 3;
    file_error why;
    EXPECT_EQ(n.save_net(path.c_str(), why), -1);
    EXPECT_EQ(why.cause, file_error::STOPPED);
    EXPECT_EQ(read_text(path), "the old text\n");
    // and nothing of the new text beside it
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(calls.size(), 3u);
}

// Stopped while building (call 2 of 8) and while reading the weights (call 6).
TEST_F(WorkMeter, StoppedLoadLeavesTheNetworkEmpty) {
    std::string path = dir / "net.txt";
    {
        set_work_watcher(nullptr);
        net_c n(IN, HID, OUT, random);
        ASSERT_EQ(n.save_net(path.c_str()), 0);
        set_work_watcher(watch);
    }
    for (unsigned stop : {2u, 6u}) {
        calls.clear();
        stop_at_call = stop;
        net_c n;
        file_error why;
        EXPECT_EQ(n.load_net(path.c_str(), why), -1) << "stopped at call " << stop;
        EXPECT_EQ(why.cause, file_error::STOPPED) << "stopped at call " << stop;
        EXPECT_EQ(n.n_neu, 0u);
        EXPECT_EQ(n.weight_count(), 0u);
        EXPECT_EQ(calls.size(), stop);
    }
}

// A named pipe that nobody opens at the other end: the wait asks the watcher with
// nothing done until it stops, and the pipe stays a pipe.
TEST_F(WorkMeter, StoppedWaitForTheOtherEndOfAPipe) {
    std::string path = dir / "pipe.net";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    net_c small(2, 2, 1, random);
    const unsigned long long values = 3 + 6;  // 2-2-1 without samples: biases, synapses
    struct {
        const char* what;
        bool save;
        std::pair<unsigned long long, unsigned long long> asked;
    } cases[] = {{"load", false, {0, 1}}, {"save", true, {0, values}}};
    for (const auto& c : cases) {
        calls.clear();
        stop_at_call = 3;
        net_c loaded;
        file_error why;
        int result = c.save ? small.save_net(path.c_str(), why) : loaded.load_net(path.c_str(), why);
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(why.cause, file_error::STOPPED) << c.what;
        EXPECT_EQ(calls, decltype(calls)(3, c.asked)) << c.what;
        EXPECT_EQ(loaded.n_neu, 0u) << c.what;
        struct stat st;
        EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << c.what;
    }
}

// A pipe whose other end is there but stalls: the load's writer sent part of a file
// and holds the pipe open, the save's reader holds it and takes nothing. Each read or
// write that waits asks the watcher, and its stop fails the command.
TEST_F(WorkMeter, StoppedReadAndWriteOfAStalledPipe) {
    std::string path = dir / "stalled.net";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opened for reading and writing, the test holds both ends and neither reads nor
    // writes after the part below: the pipe never ends and never empties.
    int held = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    const char part[] = "Input: 2\nHidden: 2\nOutput: 1\nSample: 0\n\nBias:\n0.5\n";
    ASSERT_EQ(write(held, part, sizeof part - 1), (ssize_t)(sizeof part - 1));
    {
        calls.clear();
        stop_at_call = 3;
        net_c loaded;
        file_error why;
        EXPECT_EQ(loaded.load_net(path.c_str(), why), -1);
        EXPECT_EQ(why.cause, file_error::STOPPED);
        EXPECT_EQ(calls.size(), 3u);
        EXPECT_EQ(loaded.n_neu, 0u);
    }
    {
        // Far more text than a pipe holds: the writes wait long before the first stride.
        net_c big(IN, HID, OUT, random);
        calls.clear();
        stop_at_call = 3;
        file_error why;
        EXPECT_EQ(big.save_net(path.c_str(), why), -1);
        EXPECT_EQ(why.cause, file_error::STOPPED);
        ASSERT_EQ(calls.size(), 3u);
        for (const auto& call : calls) EXPECT_LT(call.first, STRIDE) << "asked by a write that waits";
    }
    close(held);
}

}  // namespace
