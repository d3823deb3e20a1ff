// How every place that writes a float shows NaN, infinities, negative zero and an
// ordinary value: the progress line, the training log, the network file, info neu
// and run's error. A NaN is "nan" whatever its sign and payload, padded as printf
// pads; everything else is as printf writes it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core_support.h"
#include "shell/lang.h"
#include "core/net.h"
#include "shell/progress.h"
#include "shell_support.h"

namespace {

struct value_case {
    const char* name;
    std::uint32_t bits;     // the float itself
    const char* file_word;  // how a network file spells it for load
    const char* f;          // as %f shows it
    const char* f4_2;       // as %4.2f
    const char* f_16;       // as %.16f
};

const value_case VALUES[] = {
    {"nan", 0x7fc00000u, "nan", "nan", " nan", "nan"},
    {"negative_nan", 0xffc00000u, "-nan", "nan", " nan", "nan"},
    {"nan_with_payload", 0xffc12345u, "-nan(0x12345)", "nan", " nan", "nan"},
    {"signalling_nan", 0x7f800001u, "nan", "nan", " nan", "nan"},
    {"inf", 0x7f800000u, "inf", "inf", " inf", "inf"},
    {"negative_inf", 0xff800000u, "-inf", "-inf", "-inf", "-inf"},
    {"negative_zero", 0x80000000u, "-0.0", "-0.000000", "-0.00", "-0.0000000000000000"},
    // 0.1f is 13421773 / 2^27 = 0.100000001490116119384765625
    {"ordinary", 0x3dcccccdu, "0.1", "0.100000", "0.10", "0.1000000014901161"},
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const value_case& c, std::ostream* os) { *os << c.name; }

float from_bits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

class NumberText : public core_test, public ::testing::WithParamInterface<value_case> {
protected:
    void SetUp() override {
        core_test::SetUp();
        saved_border = shell.border;
        shell.border = INFINITY;  // no push, whatever the reported error
    }
    void TearDown() override {
        shell.border = saved_border;
        core_test::TearDown();
    }
    float value() const { return from_bits(GetParam().bits); }
    scratch_dir dir;

private:
    float saved_border = 5.0f;
};

// The shell's state during one call of the progress callback on a 1-1-1 network.
struct callback_scene {
    net_c& network;
    std::string log_path;
    callback_scene(const std::string& path) : network(*(shell.net = std::make_unique<net_c>(1, 1, 1, shell.rand16))), log_path(path) {
        shell.logfile = std::fopen(path.c_str(), "w");
        shell.iter = 0;
    }
    ~callback_scene() {
        if (shell.logfile != nullptr) std::fclose(shell.logfile);
        shell.logfile = nullptr;
        shell.net.reset();
    }
    std::string log() {
        std::fflush(shell.logfile);
        return read_text(log_path);
    }
};

TEST_P(NumberText, EpochReportOnTheProgressLineAndInTheLog) {
    callback_scene scene(dir / "train.log");
    with_stdout_to(dir / "out", [&] {
        progress_begin();
        EXPECT_EQ(user_func(&shell, REPORT_EPOCH, value()), 1);
        progress_end();
    });
    EXPECT_EQ(read_text(dir / "out"), std::string("\r  Iteration: 0 \t Error: ") + GetParam().f + "       ");
    EXPECT_EQ(scene.log(), std::string("\nIteration: 0 \t Error: ") + GetParam().f + "\n");
}

TEST_P(NumberText, SampleRecordInTheLog) {
    callback_scene scene(dir / "train.log");
    for (unsigned long k = 0; k < 3; k++) scene.network.neuron(k)->out = value();
    with_stdout_to(dir / "out", [&] { user_func(&shell, REPORT_SAMPLE, 0); });
    std::string v = GetParam().f4_2;
    EXPECT_EQ(scene.log(), "\nInput: " + v + " \nHidden: " + v + " \nOutput: " + v + " \n");
}

TEST_P(NumberText, NetworkFile) {
    net_c network(1, 1, 1, random);
    for (unsigned long k = 1; k < 3; k++) network.neuron(k)->set_bias(value());
    for (unsigned long k = 0; k < 2; k++) network.weight(k)->set_W(value());
    network.set_sample(1, new float[1]{value()}, new float[1]{value()});
    ASSERT_EQ(network.save_net((dir / "net.txt").c_str()), 0);
    std::string v = std::string(GetParam().f_16) + "\n";
    EXPECT_EQ(read_text(dir / "net.txt"), "Input: 1\nHidden: 1\nOutput: 1\nSample: 1\n\nBias:\n" + v + v +
                                              "\nSynapse:\n" + v + v + "\nSampleInput:\n" + v +
                                              "\nSampleOutput:\n" + v + "\n");
}

// A 1-1-0 network learns at once (no output, no error), leaving the sample's
// input value in the input neuron for info neu to show.
TEST_P(NumberText, InfoNeuAfterLoadingTheValue) {
    write_text(dir / "net.txt", std::string("Input: 1\nHidden: 1\nOutput: 0\nSample: 1\n\nBias:\n0\n\nSynapse:\n0\n\n") +
                                    "SampleInput:\n" + GetParam().file_word + "\n\nSampleOutput:\n\n");
    write_text(dir / "script", "load " + (dir / "net.txt") + "\nlearn 0.5\ninfo neu 1 1\n");
    ASSERT_EQ(run_shell(dir / "script", dir / "out"), 0);
    shell_reset();
    std::string shown = std::string("\n  Output value: ") + GetParam().f +
                        "\n  Error value: 0.000000\n  Expected output: 0.000000\n\n";
    std::string out = read_text(dir / "out");
    EXPECT_NE(out.find(shown), std::string::npos) << "expected " << shown << "\nin " << out;
}

INSTANTIATE_TEST_SUITE_P(Values, NumberText, ::testing::ValuesIn(VALUES),
                         [](const ::testing::TestParamInfo<value_case>& info) { return std::string(info.param.name); });

// run's error is half a sum of squares: a NaN of either sign, or a number that is
// never negative. A 1-0-1 network's output is the logistic of its bias alone.
TEST(RunErrorText, NanBiasShowsNanWhateverItsSign) {
    struct bias_case {
        const char* bias;
        const char* bit;  // the output rounded at 0.5
        const char* error;
    };
    const bias_case cases[] = {
        {"nan", "0", "nan"},
        {"-nan", "0", "nan"},
        {"inf", "1", "0.500000"},   // out 1, target 0
        {"-inf", "0", "0.000000"},  // out 0
        {"0", "1", "0.125000"},     // out 0.5
    };
    for (const bias_case& c : cases) {
        scratch_dir dir;
        write_text(dir / "net.txt", std::string("Input: 1\nHidden: 0\nOutput: 1\nSample: 0\n\nBias:\n") + c.bias +
                                        "\n\nSynapse:\n\nSampleInput:\n\nSampleOutput:\n\n");
        write_text(dir / "script", "load " + (dir / "net.txt") + "\nrun 1 0\n");
        ASSERT_EQ(run_shell(dir / "script", dir / "out"), 0);
        shell_reset();
        std::string shown = std::string("\n  Output:") + c.bit + "\n  Error: " + c.error + "\n\n";
        std::string out = read_text(dir / "out");
        EXPECT_NE(out.find(shown), std::string::npos) << "bias " << c.bias << ": expected " << shown << "\nin " << out;
    }
}

}  // namespace
