// The network file: its exact text, the tolerant reader, failed loads that leave
// the network empty, hostile headers, and saves that never destroy the old file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <vector>

#include "core_support.h"
#include "core/net.h"

namespace {


// The array comes from new[] and goes to set_sample, after which the tests leave it to the
// network.
float* floats(std::vector<float> v) {
    float* p = new float[v.size()];
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
}

// A 1-1-1 network built right after start-up draws the input bias -0.00527...,
// the hidden bias 0.19102..., the output bias 0.39288..., then the weights
// 0.10639... (input to hidden) and 0.37185... (hidden to output); draws 4 and 5 of
// the generator are 39741 and 57138. With the sample 0.25 -> 0.75:
const char* const one_one_one =
    "Input: 1\n"
    "Hidden: 1\n"
    "Output: 1\n"
    "Sample: 1\n"
    "\n"
    "Bias:\n"
    "0.1910247802734375\n"
    "0.3928833007812500\n"
    "\n"
    "Synapse:\n"
    "0.1063995361328125\n"
    "0.3718566894531250\n"
    "\n"
    "SampleInput:\n"
    "0.2500000000000000\n"
    "\n"
    "SampleOutput:\n"
    "0.7500000000000000\n"
    "\n";

// Checks the sample pointers as well as the counts, so a failed load may not leave arrays behind
// with their count set to 0.
void expect_empty(const net_c& n) {
    EXPECT_EQ(n.n_neu, 0u);
    EXPECT_EQ(n.n_in, 0u);
    EXPECT_EQ(n.n_hid, 0u);
    EXPECT_EQ(n.n_out, 0u);
    EXPECT_EQ(n.n_sample, 0u);
    EXPECT_EQ(n.neuron_count(), 0u);
    EXPECT_EQ(n.weight_count(), 0u);
    EXPECT_EQ(n.sample_in, nullptr);
    EXPECT_EQ(n.sample_out, nullptr);
}

// Every value the file holds, in file order, after the four counts.
std::vector<float> file_values(const net_c& n) {
    std::vector<float> v{(float)n.n_in, (float)n.n_hid, (float)n.n_out, (float)n.n_sample};
    // Starts after the input neurons, whose biases the file does not hold. A 1-1-1 network has
    // three biases, but two are written.
    for (unsigned long k = n.n_in; k < n.n_neu; k++) v.push_back(n.bias_of(k)->W);
    for (unsigned long k = 0; k < n.weight_count(); k++) v.push_back(n.weight(k)->W);
    // Without samples both ranges are empty and add nothing.
    v.insert(v.end(), n.sample_in, n.sample_in + n.n_sample * n.n_in);
    v.insert(v.end(), n.sample_out, n.sample_out + n.n_sample * n.n_out);
    return v;
}

// Lists names in this directory without going into subdirectories. Dot files are included, so a
// staged file left by a save shows up.
std::set<std::string> entries(const scratch_dir& d) {
    std::set<std::string> s;
    for (const auto& e : std::filesystem::directory_iterator(d.path)) s.insert(e.path().filename().string());
    return s;
}

class NetFile : public core_test {
protected:
    void TearDown() override {
        // The limit is static and outlasts the fixture, so it is set to 0 here to keep one test's
        // limit from reaching the next.
        net_c::set_memory_limit(0);
        core_test::TearDown();
    }
    // GoogleTest makes a new fixture for each test, so each one works in its own directory.
    scratch_dir dir;
};

TEST_F(NetFile, OneOneOneNetworkWritesNineteenLines) {
    net_c n(1, 1, 1, random);
    n.set_sample(1, floats({0.25f}), floats({0.75f}));
    std::string path = dir / "net.txt";
    ASSERT_EQ(n.save_net(path.c_str()), 0);
    // The exact text depends on n being the first thing drawn from the generator. Nineteen lines
    // are the four counts, four section titles, six values and five blank lines.
    EXPECT_EQ(read_text(path), one_one_one);
}

// 16 decimals give back every float from 2^-30 up; a smaller one comes back as the
// float nearest to its decimals, and one below 5e-17 as zero with its sign.
TEST_F(NetFile, SixteenDecimalsKeepValuesFromTwoToTheMinusThirty) {
    struct value_case {
        float saved, loaded;
    };
    // At 2^-30 neighbouring floats are 2^-53, about 1.11e-16, apart, just wider than the 1e-16
    // between two 16-decimal numbers, so each float keeps its own text. One power of two lower the
    // gap is half that. Below, 4.9e-17 rounds down to 0 and 5.1e-17 up to 1e-16.
    const value_case cases[] = {
        {0x1p-30f, 0x1p-30f}, {-0x1.fffffep-30f, -0x1.fffffep-30f}, {1.0f / 3, 1.0f / 3},
        {3.3333333e-12f, 3.3333e-12f},  // written 0.0000000000033333
        {-7.78e-20f, -0.0f}, {4.9e-17f, 0.0f}, {5.1e-17f, 1e-16f},
    };
    for (const value_case& c : cases) {
        net_c n(1, 1, 1, random);
        n.set_sample(1, floats({c.saved}), floats({0}));
        std::string path = dir / "net.txt";
        ASSERT_EQ(n.save_net(path.c_str()), 0);
        net_c loaded;
        ASSERT_EQ(loaded.load_net(path.c_str()), 0);
        // Compared by bits because -0.0f == 0.0f holds, which would hide a lost sign.
        EXPECT_TRUE(same_bits(loaded.sample_in[0], c.loaded))
            << c.saved << " came back as " << loaded.sample_in[0] << ", not " << c.loaded;
    }
}

TEST_F(NetFile, RoundTripRestoresEveryValueExactly) {
    net_c n(3, 4, 2, random);
    n.set_sample(3, floats({1, 0, 1, 0, 1, 1, 0.5f, 0.125f, 1}), floats({1, 0, 0, 1, 0.3f, 0.7f}));
    n.learn(0.0f, stopping_after(3).options());  // weights that are no short binary fractions any more
    std::string first = dir / "first.txt", second = dir / "second.txt";
    ASSERT_EQ(n.save_net(first.c_str()), 0);

    net_c loaded;
    ASSERT_EQ(loaded.load_net(first.c_str()), 0);
    // Compares what the file holds. The input biases are not saved, so they are left out of this
    // check.
    EXPECT_EQ(file_values(loaded), file_values(n));
    EXPECT_EQ(loaded.n_neu, 9u);
    ASSERT_EQ(loaded.save_net(second.c_str()), 0);
    // Saving the loaded network again must give the same text, so repeated saves and loads do not
    // drift.
    EXPECT_EQ(read_text(second), read_text(first));
}

TEST_F(NetFile, ReaderIgnoresTitleWordsAndLayout) {
    std::string path = dir / "odd.txt";
    // One word stands before each count and each section, and the text ends without a newline. A
    // 2-1-1 network with one sample needs 2 biases, 2 * 1 + 1 * 1 = 3 weights, 2 inputs and 1
    // output, which are the 8 numbers after the counts.
    write_text(path, "In= 2 Hid= 1\tOut= 1 N= 1 b 0.5 -0.25\n\n\nw 1 2 3 x 1 0 y 0.75");
    net_c n;
    ASSERT_EQ(n.load_net(path.c_str()), 0);
    std::vector<float> want{2, 1, 1, 1, 0.5f, -0.25f, 1, 2, 3, 1, 0, 0.75f};
    EXPECT_EQ(file_values(n), want);
}

TEST_F(NetFile, LoadNeedsAnEmptyNetwork) {
    std::string path = dir / "net.txt";
    write_text(path, one_one_one);
    net_c n(1, 1, 1, random);
    file_error why;
    // Starts at a value no case here expects, so the 0 below shows that load_net sets it even when
    // it refuses at once.
    unsigned long long built = 99;
    EXPECT_EQ(n.load_net(path.c_str(), why, &built), -1);
    // The refused load leaves the existing network of three neurons in place.
    EXPECT_EQ(n.n_neu, 3u);
    EXPECT_EQ(built, 0u);
    net_c other;
    EXPECT_EQ(other.load_net((dir / "missing.txt").c_str()), -1);
    expect_empty(other);
}

struct broken_file_case {
    const char* name;
    std::string text;
    // Either 0, when the counts cannot be read, or 5 for the 1-1-1 network, which is built in full
    // as soon as its four counts are known.
    unsigned long long built;  // biases and weights built before the failure
};

void PrintTo(const broken_file_case& c, std::ostream* os) { *os << c.name; }

class BrokenFile : public NetFile, public ::testing::WithParamInterface<broken_file_case> {};

TEST_P(BrokenFile, FailsAndLeavesTheNetworkEmpty) {
    const broken_file_case& c = GetParam();
    std::string path = dir / "net.txt";
    write_text(path, c.text);
    net_c n;
    file_error why;
    unsigned long long built = 99;
    EXPECT_EQ(n.load_net(path.c_str(), why, &built), -1);
    expect_empty(n);
    EXPECT_EQ(built, c.built);

    // Mended, the file loads into the same network.
    write_text(path, one_one_one);
    // Uses the same object again, which works only if the failed load really left it empty, since
    // a network with neurons refuses to load.
    ASSERT_EQ(n.load_net(path.c_str(), why, &built), 0);
    EXPECT_EQ(n.n_neu, 3u);
    EXPECT_EQ(built, 5u) << "three biases and two weights";
    EXPECT_EQ(n.sample_out[0], 0.75f);
}

// Keeps the text before the first match of the marker. cut("0.3928") ends right after the hidden
// bias; a marker that does not occur would give the whole text back.
std::string cut(const char* marker) {
    std::string s = one_one_one;
    return s.substr(0, s.find(marker));
}

// From header_only on, the counts are complete, so 3 biases and 2 weights get built and must be
// taken down again. The four count lines alone are enough to start building, although the 6 values
// they ask for are not there.
INSTANTIATE_TEST_SUITE_P(Table, BrokenFile, ::testing::Values(
    broken_file_case{"empty_file", "", 0},
    broken_file_case{"three_counts", cut("Sample:"), 0},
    broken_file_case{"word_for_a_count", "Input: 1\nHidden: one\nOutput: 1\nSample: 1\n", 0},
    broken_file_case{"header_only", cut("\nBias:"), 5},
    broken_file_case{"one_bias", cut("0.3928"), 5},
    broken_file_case{"one_weight", cut("0.3718"), 5},
    broken_file_case{"no_sample_output", cut("0.7500"), 5},
    broken_file_case{"word_for_a_weight", cut("0.3718") + "heavy\n", 5}),
    [](const ::testing::TestParamInfo<broken_file_case>& info) { return std::string(info.param.name); });

struct hostile_case {
    const char* name;
    const char* header;
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

class HostileHeader : public NetFile, public ::testing::WithParamInterface<hostile_case> {};

// Refused by the size check before anything is built.
TEST_P(HostileHeader, FailsWithoutBuilding) {
    // With 64 MiB the last case of the table is refused whatever the memory of the machine running
    // the test.
    net_c::set_memory_limit(64UL << 20);
    std::string path = dir / "net.txt";
    write_text(path, GetParam().header);
    net_c n;
    file_error why;
    unsigned long long built = 99;
    EXPECT_EQ(n.load_net(path.c_str(), why, &built), -1);
    expect_empty(n);
    EXPECT_EQ(built, 0u);
}

// The wrapping cases would look small to unchecked 64-bit arithmetic: 2^32 * 2^32 synapses give 0,
// 2^61 samples of two 4-byte floats give 0 bytes, and 2^64 - 1 + 1 + 1 neurons give 1. The last
// case wraps nothing: 9,003,000 synapses, whose three floats alone take about 108 MB.
INSTANTIATE_TEST_SUITE_P(Table, HostileHeader, ::testing::Values(
    hostile_case{"negative_inputs", "Input: -1\nHidden: 1\nOutput: 1\nSample: 0\n"},
    hostile_case{"negative_samples", "Input: 1\nHidden: 1\nOutput: 1\nSample: -1\n"},
    hostile_case{"synapse_count_wraps", "Input: 4294967296\nHidden: 4294967296\nOutput: 0\nSample: 0\n"},
    hostile_case{"sample_bytes_wrap", "Input: 1\nHidden: 1\nOutput: 1\nSample: 2305843009213693952\n"},
    hostile_case{"neuron_count_wraps", "Input: 18446744073709551615\nHidden: 1\nOutput: 1\nSample: 0\n"},
    hostile_case{"beyond_the_memory_limit", "Input: 3000\nHidden: 3000\nOutput: 1\nSample: 0\n"}),
    [](const ::testing::TestParamInfo<hostile_case>& info) { return std::string(info.param.name); });

TEST_F(NetFile, SizeCheckFollowsTheLimit) {
    net_c::set_memory_limit(64UL << 20);
    // A modest network: 16,384 synapses and 512 * 128 sample floats, 256 KiB of samples.
    EXPECT_TRUE(net_c::can_hold(64, 128, 64, 512));
    EXPECT_FALSE(net_c::can_hold(3000, 3000, 1, 0));
    EXPECT_FALSE(net_c::can_hold(1, 1, 1, 1UL << 40));
    EXPECT_FALSE(net_c::can_hold(ULONG_MAX, ULONG_MAX, ULONG_MAX, ULONG_MAX));
    net_c::set_memory_limit(4UL << 30);
    // The sizes refused above fit under 4 GiB, so it is the limit that decides and not a fixed
    // bound on the counts.
    EXPECT_TRUE(net_c::can_hold(3000, 3000, 1, 0));
}

TEST_F(NetFile, ZeroSamplesLeaveTitlesOnly) {
    net_c n(1, 1, 1, random);
    std::string path = dir / "net.txt";
    ASSERT_EQ(n.save_net(path.c_str()), 0);
    std::string text = read_text(path);
    EXPECT_NE(text.find("Sample: 0\n"), std::string::npos);
    const std::string tail = "\nSampleInput:\n\nSampleOutput:\n\n";
    ASSERT_GE(text.size(), tail.size());
    // The two sample titles are still written, each followed by a blank line, so a file without
    // samples has the same sections as others.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    net_c loaded;
    ASSERT_EQ(loaded.load_net(path.c_str()), 0);
    EXPECT_EQ(loaded.n_sample, 0u);
    EXPECT_EQ(file_values(loaded), file_values(n));
}

// A layer of 0 neurons: built, trained, saved and loaded like any other network.
class EmptyLayer : public NetFile, public ::testing::WithParamInterface<std::vector<unsigned long>> {};

// Besides the values, this checks that training returns at all when a layer is empty, both on the
// built network and on the loaded one.
TEST_P(EmptyLayer, BuildTrainSaveLoad) {
    unsigned long ni = GetParam()[0], nh = GetParam()[1], no = GetParam()[2];
    net_c n(ni, nh, no, random);
    ASSERT_EQ(n.n_neu, ni + nh + no);
    EXPECT_EQ(n.weight_count(), ni * nh + nh * no);
    // A layer of 0 gives an array of length 0 here, so set_sample is called with two samples that
    // have no inputs or no outputs.
    n.set_sample(2, floats(std::vector<float>(2 * ni, 1.0f)), floats(std::vector<float>(2 * no, 0.5f)));
    n.learn(0.0f, stopping_after(3).options());
    std::string path = dir / "net.txt";
    ASSERT_EQ(n.save_net(path.c_str()), 0);
    net_c loaded;
    ASSERT_EQ(loaded.load_net(path.c_str()), 0);
    EXPECT_EQ(file_values(loaded), file_values(n));
    loaded.learn(0.0f, stopping_after(3).options());
}

INSTANTIATE_TEST_SUITE_P(Table, EmptyLayer, ::testing::Values(
    std::vector<unsigned long>{0, 2, 1}, std::vector<unsigned long>{2, 0, 1}, std::vector<unsigned long>{2, 2, 0},
    std::vector<unsigned long>{0, 0, 2}, std::vector<unsigned long>{3, 0, 0}));

// ---------------------------------------------------------------- why a load or a save failed

// Line 12 of one_one_one is the second weight, line 18 the sample output.
std::string with_line(const std::string& text, int line, const std::string& replacement) {
    // Moves start past one newline for each line before the wanted one, then puts the replacement
    // in front of that line's own newline, so later lines keep their numbers. The text must have
    // the line and a newline at its end.
    std::string::size_type start = 0;
    for (int k = 1; k < line; k++) start = text.find('\n', start) + 1;
    return text.substr(0, start) + replacement + text.substr(text.find('\n', start));
}

TEST_F(NetFile, FailedLoadSaysWhy) {
    net_c::set_memory_limit(64UL << 20);
    // What a failed load must report. index counts from 0 while the message counts from 1, so
    // index 1 in Synapse reads "value 2". A line of 0 means the failure belongs to no line of the
    // file.
    struct load_case {
        std::string text;  // written to the file; "" loads `path` instead
        std::string path;
        file_error::cause_t cause;
        int system_errno;
        unsigned long line;
        std::string section;
        unsigned long index;
        std::string said;
    };
    const std::string text = one_one_one;
    const load_case cases[] = {
        {with_line(text, 12, "w"), "", file_error::NOT_A_NUMBER, 0, 12, "Synapse", 1,
         "line 12: value 2 of Synapse: not a number"},
        {text.substr(0, text.find("0.75")), "", file_error::END_OF_FILE, 0, 18, "SampleOutput", 0,
         "line 18: value 1 of SampleOutput: the file ends here"},
        {"Input: 1\nHidden: many\n", "", file_error::NOT_A_NUMBER, 0, 2, "Hidden", 0,
         "line 2: the Hidden count: not a number"},
        {"Input: 100000\nHidden: 100000\nOutput: 1\nSample: 0\n", "", file_error::NO_MEMORY, 0, 0, "", 0,
         "not enough memory for the network"},
        // 100 * 100 + 100 * 1 synapses and 101 biases, from a file of 43 bytes.
        {"Input: 100\nHidden: 100\nOutput: 1\nSample: 0\n", "", file_error::TOO_SHORT, 0, 4, "", 0,
         "line 4: the counts ask for 10201 values, more than a file of 43 bytes holds"},
        {"", "/dev/zero", file_error::WORD_TOO_LONG, 0, 1, "Input", 0,
         "line 1: a word or a run of blanks too long for a network file"},
        {"", dir / "missing.txt", file_error::SYSTEM, ENOENT, 0, "", 0, std::strerror(ENOENT)},
        {"", dir.path.string(), file_error::SYSTEM, EISDIR, 1, "Input", 0, std::strerror(EISDIR)},
    };
    for (const load_case& c : cases) {
        std::string path = c.path;
        if (path.empty()) {
            path = dir / "net.txt";
            write_text(path, c.text);
        }
        net_c n;
        file_error why;
        EXPECT_EQ(n.load_net(path.c_str(), why), -1) << c.said;
        EXPECT_EQ(why.cause, c.cause) << c.said;
        EXPECT_EQ(why.system_errno, c.system_errno) << c.said;
        EXPECT_EQ(why.line, c.line) << c.said;
        EXPECT_EQ(why.section, c.section) << c.said;
        EXPECT_EQ(why.index, c.index) << c.said;
        // The message is made from the fields of why alone, so it has to agree with the values
        // checked above.
        EXPECT_EQ(file_error_text(why), c.said);
        expect_empty(n);
    }
    net_c full(1, 1, 1, random);
    file_error why;
    EXPECT_EQ(full.load_net((dir / "missing.txt").c_str(), why), -1);
    // The path is missing as well, but a network that is not empty is reported first.
    EXPECT_EQ(why.cause, file_error::NOT_EMPTY);
}

TEST_F(NetFile, FailedSaveSaysWhy) {
    net_c empty, n(1, 1, 1, random);
    file_error why;
    // An empty network has nothing to write, and the cause says so instead of naming a system
    // error.
    EXPECT_EQ(empty.save_net((dir / "net.txt").c_str(), why), -1);
    EXPECT_EQ(why.cause, file_error::EMPTY);
    struct save_case {
        std::string path;
        int system_errno;
    };
    for (const save_case& c : {save_case{dir / "missing/net.txt", ENOENT}, save_case{"/dev/full", ENOSPC}}) {
        // /dev/full takes an open but fails writes with ENOSPC. Where the system lacks it, the
        // case is passed over.
        if (access(c.path.c_str(), F_OK) != 0 && c.system_errno == ENOSPC) continue;
        EXPECT_EQ(n.save_net(c.path.c_str(), why), -1) << c.path;
        EXPECT_EQ(why.cause, file_error::SYSTEM) << c.path;
        EXPECT_EQ(why.system_errno, c.system_errno) << c.path << ": " << std::strerror(why.system_errno);
    }
    EXPECT_EQ(n.save_net((dir / "net.txt").c_str(), why), 0);
    // The same object held the last failure, so this shows that a save that succeeds clears the
    // cause.
    EXPECT_EQ(why.cause, file_error::NONE);
}

// ---------------------------------------------------------------- saving safely

TEST_F(NetFile, EmptyNetworkCreatesNoFile) {
    net_c n;
    std::string path = dir / "net.txt";
    EXPECT_EQ(n.save_net(path.c_str()), -1);
    // No staged file may be left either, since the listing includes names that start with a dot.
    EXPECT_TRUE(entries(dir).empty());
}

TEST_F(NetFile, SaveIntoMissingDirectoryFails) {
    net_c n(1, 1, 1, random);
    EXPECT_EQ(n.save_net((dir / "missing/net.txt").c_str()), -1);
    // The missing directory must not be created by the attempt.
    EXPECT_TRUE(entries(dir).empty());
}

TEST_F(NetFile, DirectoryAsTargetStaysADirectory) {
    net_c n(1, 1, 1, random);
    std::filesystem::create_directory(dir / "net.txt");
    EXPECT_EQ(n.save_net((dir / "net.txt").c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "net.txt"));
    // The directory is still there and no staged file was left beside it.
    EXPECT_EQ(entries(dir), std::set<std::string>{"net.txt"});
}

// A save under a file size limit of 100 bytes, which holds for root too.
int save_under_size_limit(const net_c& n, const std::string& path, file_error& why) {
    struct rlimit old_limit;
    // -2 tells a limit that could not be set from a failed save, which returns -1.
    if (getrlimit(RLIMIT_FSIZE, &old_limit) != 0) return -2;
    struct rlimit small = old_limit;
    // Lowers the soft limit alone. The hard limit stays, so a process without privileges can raise
    // the soft one again afterwards.
    small.rlim_cur = 100;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the save can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return -2;
    int result = n.save_net(path.c_str(), why);
    // Lifted before returning, as the limit holds for the whole process and would cut off other
    // files the tests write.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    return result;
}

// A write that fails half-way leaves the old file as it was and no temporary file
// behind, and the failure is the write's, not that of the cleanup after it.
TEST_F(NetFile, FailedWriteKeepsTheOldFile) {
    // Needs far more than the 100 bytes allowed: 12 biases and 64 weights at some 19 bytes each.
    net_c n(4, 8, 4, random);
    std::string path = dir / "net.txt";
    write_text(path, "old network\n");
    file_error why;
    EXPECT_EQ(save_under_size_limit(n, path, why), -1);
    EXPECT_EQ(why.cause, file_error::SYSTEM);
    // The cleanup makes system calls of its own, which may change errno, so the cause has to be
    // saved before it.
    EXPECT_EQ(why.system_errno, EFBIG) << std::strerror(why.system_errno);
    EXPECT_EQ(read_text(path), "old network\n");
    EXPECT_EQ(entries(dir), std::set<std::string>{"net.txt"});
}

// A save ended between giving the new file its staged name and renaming it over the
// target leaves ".<name>.saving.<pid>.<n>"; the next save of that target removes it
// once that process is gone. A staged file of a process that runs, and a user's own
// file of a similar name, stay. The name of the longest file a directory can hold is
// shortened to stay a valid name.
TEST_F(NetFile, StagedFileOfAnEndedSaveIsRemoved) {
    net_c n(1, 1, 1, random);
    n.set_sample(1, floats({0.25f}), floats({0.75f}));
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Reaps the child. Until then it would stay a zombie, whose process number still counts as
    // existing, and its staged file would look like one in progress.
    waitpid(gone, nullptr, 0);
    std::string running = std::to_string(getpid());
    std::string longest(NAME_MAX, 'n');
    struct target {
        std::string name, prefix;
    };
    // For the longest name, 255 characters on Linux, the staged name keeps the first 205. With the
    // leading dot and ".saving." that makes 214, leaving 41 for the process number and the
    // counter.
    for (const target& t : {target{"net.txt", ".net.txt.saving."},
                            target{longest, "." + longest.substr(0, NAME_MAX - 50) + ".saving."}}) {
        std::string path = dir / t.name.c_str();
        std::string ended = t.prefix + std::to_string(gone) + ".0";
        std::string in_progress = t.prefix + running + ".3";
        // For the longest name this is 1 + 247 + 7 = 255 characters, just what a directory entry
        // can hold. It lacks the process number and counter, so it is not a staged name.
        std::string users = "." + t.name.substr(0, NAME_MAX - 8) + ".saving";
        write_text(path, "old network\n");
        for (const std::string& name : {ended, in_progress, users, t.prefix + "x.0"})
            write_text(dir / name.c_str(), "not the network\n");
        ASSERT_EQ(n.save_net(path.c_str()), 0) << t.name.size() << " characters";
        EXPECT_EQ(read_text(path), one_one_one);
        // Just the ended process's file is gone. The name with "x" where the process number
        // belongs stays too, since it names no process.
        EXPECT_EQ(entries(dir), (std::set<std::string>{t.name, in_progress, users, t.prefix + "x.0"}));
        // Empties the directory for the second target and makes it again, because dir goes on
        // using the same path.
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
    }
}

// Two processes saving one file at the same time: every save succeeds, and the file
// is whole at the end.
TEST_F(NetFile, ConcurrentSavesOfOneFileAllSucceed) {
    net_c n(1, 1, 1, random);
    n.set_sample(1, floats({0.25f}), floats({0.75f}));
    std::string path = dir / "net.txt";
    write_text(path, "old network\n");
    const int saves = 300;
    // Run by both processes after the fork, each with its own copy of n, so the file system is all
    // they share.
    auto failures = [&] {
        int failed = 0;
        for (int k = 0; k < saves; k++) failed += n.save_net(path.c_str()) != 0;
        return failed;
    };
    // Empties the stdio buffers before the fork, so the child does not inherit pending output that
    // could be written twice.
    std::fflush(nullptr);
    pid_t other = fork();
    // The child reports through its exit status, since its own test results would not reach this
    // process. _exit ends it without running the destructors of the fixture or the rest of the
    // test program.
    if (other == 0) _exit(failures() == 0 ? 0 : 1);
    ASSERT_GT(other, 0);
    int here = failures();
    int status = -1;
    // Waits before looking at the directory, as a staged file of the other process could still be
    // there until it ends.
    waitpid(other, &status, 0);
    EXPECT_EQ(here, 0) << "saves that failed in this process";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saves failed in the other process";
    EXPECT_EQ(read_text(path), one_one_one);
    EXPECT_EQ(entries(dir), std::set<std::string>{"net.txt"});
}

// Root saving over another user's file leaves it that user's, with its mode.
TEST_F(NetFile, SaveKeepsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    net_c n(1, 1, 1, random);
    n.set_sample(1, floats({0.25f}), floats({0.75f}));
    std::string path = dir / "net.txt";
    write_text(path, "old network\n");
    ASSERT_EQ(chown(path.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // A new file written by root and renamed over the target would belong to root, so the save has
    // to carry over the owner, group and mode.
    ASSERT_EQ(n.save_net(path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    // The mask drops the file type, which st_mode holds besides the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_text(path), one_one_one);
}

// Renaming over a file needs write permission on its directory, not on the file, so a read-only
// target is kept only if the save refuses it by itself.
TEST_F(NetFile, ReadOnlyTargetIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    net_c n(1, 1, 1, random);
    std::string path = dir / "net.txt";
    write_text(path, "old network\n");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(n.save_net(path.c_str()), -1);
    EXPECT_EQ(read_text(path), "old network\n");
    EXPECT_EQ(entries(dir), std::set<std::string>{"net.txt"});
}

TEST_F(NetFile, SaveKeepsPermissionBits) {
    net_c n(1, 1, 1, random);
    n.set_sample(1, floats({0.25f}), floats({0.75f}));
    std::string path = dir / "net.txt";
    // The modes differ in the group and other bits, so one fixed mode for new files could not pass
    // all three.
    for (mode_t mode : {0640, 0604, 0600}) {
        write_text(path, "old network\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_EQ(n.save_net(path.c_str()), 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_text(path), one_one_one);
    }
    // With the mask 027 the usual 0666 of a new file becomes 0640, as expected below.
    mode_t old_mask = umask(027);
    std::string fresh = dir / "fresh.txt";
    int result = n.save_net(fresh.c_str());
    // Restored before the result is checked, because a failed ASSERT returns at once and would
    // leave the mask set for later tests.
    umask(old_mask);
    ASSERT_EQ(result, 0);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a new file gets the usual mode";
}

TEST_F(NetFile, SaveThroughSymbolicLinkKeepsTheLink) {
    net_c n(1, 1, 1, random);
    n.set_sample(1, floats({0.25f}), floats({0.75f}));
    std::filesystem::create_directory(dir / "real");
    write_text(dir / "real/net.txt", "old network\n");
    // The link holds a relative path, which is resolved from the directory of the link and not
    // from the working directory.
    std::filesystem::create_symlink("real/net.txt", dir / "link.txt");
    ASSERT_EQ(n.save_net((dir / "link.txt").c_str()), 0);
    // A rename onto the link's own name would replace the link by a plain file, so the save has to
    // find where it points first.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_text(dir / "real/net.txt"), one_one_one);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"link.txt", "real"}));

    // A link whose file does not exist yet: the file is made where it points.
    std::filesystem::create_symlink("real/new.txt", dir / "dangling.txt");
    ASSERT_EQ(n.save_net((dir / "dangling.txt").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(read_text(dir / "real/new.txt"), one_one_one);

    // A save through such a link that fails part-way makes no file.
    std::filesystem::create_symlink("real/never.txt", dir / "to_nothing.txt");
    file_error why;
    // Even this small network passes the 100 bytes: its six values take 19 bytes each, 114 in all.
    EXPECT_EQ(save_under_size_limit(n, dir / "to_nothing.txt", why), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "real/never.txt"));
    // The failed save leaves its link in place, still pointing to nothing, and adds no staged file
    // next to it.
    EXPECT_EQ(entries(dir), (std::set<std::string>{"dangling.txt", "link.txt", "real", "to_nothing.txt"}));
}

TEST_F(NetFile, DeviceIsWrittenDirectly) {
    net_c n(1, 1, 1, random);
    EXPECT_EQ(n.save_net("/dev/null"), 0);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // Still a character device, so the save wrote into it and did not put a plain file in its
    // place.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    if (access("/dev/full", W_OK) == 0) {
        // Writes to /dev/full fail with ENOSPC, possibly not before buffered data is flushed, so
        // the save has to check that step as well.
        EXPECT_EQ(n.save_net("/dev/full"), -1) << "a full device reports the error";
    }
}

}  // namespace
