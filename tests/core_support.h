// Helpers shared by the core tests: a fixture with a fresh random source, a report
// that stops training, and an independent copy of the random weight source to work
// out which weights a build should have drawn.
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

#include "core/neu.h"
#include "core/train_options.h"
#include "same_bits.h"

// Every test starts with a random source in the start-up state 1.
class core_test : public ::testing::Test {
protected:
    rand16_c random;
};

// Training options whose report lets `epochs` epochs run and stops training at the
// epoch report after them; each learn call takes a fresh one, stopping_after(3).options().
struct stopping_after {
    int epochs, reports = 0;
    explicit stopping_after(int e) : epochs(e) {}
    train_options options() {
        train_options o;
        o.report = report;
        o.context = this;
        return o;
    }
    static int report(void* context, int kind, float) {
        stopping_after& s = *static_cast<stopping_after*>(context);
        return kind != REPORT_EPOCH || ++s.reports <= s.epochs;
    }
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
