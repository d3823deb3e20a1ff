// Helpers shared by the core tests: a fixture with a fresh random source that keeps
// the training settings from leaking between tests, and an independent copy of the
// random weight source to work out which weights a build should have drawn.
#ifndef QVR_CORE_SUPPORT_H
#define QVR_CORE_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/neu.h"

// Every test starts with a random source in the start-up state 1 and the default
// settings, and leaves the settings as it found them.
class core_test : public ::testing::Test {
protected:
    void SetUp() override {
        saved_stp = stp;
        saved_alp = alp;
        stp = 0.5f;
        alp = 0.5f;
    }
    void TearDown() override {
        stp = saved_stp;
        alp = saved_alp;
    }

    rand16_c random;

private:
    float saved_stp = 0.5f;
    float saved_alp = 0.5f;
};

// The weight source written out again from its definition.
struct weight_source {
    std::uint32_t state;
    explicit weight_source(std::uint32_t seed) : state(seed) {}
    float next() {
        state = state * 1103515245u + 12345u;
        return (float)((state & 0xFFFFu) / 65536.0 - 0.5);
    }
};

// Two floats are the same when their bits are, or when both are NaN: the sign and
// payload of a NaN depend on the order of a multiplication's operands, which the
// compiler may choose.
inline bool same_bits(float a, float b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (std::isnan(a) && std::isnan(b));
}

// A progress callback that lets training report three epochs and stops it at the
// fourth report, in every learn that gets that far.
inline int stop_after_three(int kind, float) {
    static int reports = 0;
    if (kind != 0) return 1;
    return ++reports % 4 != 0;
}

// A fresh directory for the files of one test, removed with everything in it.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir() {
        std::string templ = (std::filesystem::temp_directory_path() / "qvr_core_XXXXXX").string();
        path = mkdtemp(&templ[0]);
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
    std::string operator/(const char* name) const { return (path / name).string(); }
};

inline std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

#endif
