// Speed of training: net_c::learn for a fixed number of epochs on three network
// sizes, in seconds per epoch and connection updates per second (weight synapses
// times samples per epoch, divided by the seconds per epoch).
//
// Building the network and its samples is outside the timed region. Every heap
// request made while learn runs is counted; training must make none, and a
// benchmark that sees one reports an error instead of figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>

#include <sched.h>

#include "lang.h"
#include "net.h"

// ---------------------------------------------------------------- allocation counter

namespace {

bool counting = false;            // true while learn runs
unsigned long allocations = 0;    // heap requests seen while counting

void note_allocation() {
    if (counting) allocations++;
}

}  // namespace

// The linker sends the core's and this file's malloc family here (--wrap).
extern "C" {
void* __real_malloc(std::size_t n);
void* __real_calloc(std::size_t k, std::size_t n);
void* __real_realloc(void* p, std::size_t n);

void* __wrap_malloc(std::size_t n) {
    note_allocation();
    return __real_malloc(n);
}

void* __wrap_calloc(std::size_t k, std::size_t n) {
    note_allocation();
    return __real_calloc(k, n);
}

void* __wrap_realloc(void* p, std::size_t n) {
    note_allocation();
    return __real_realloc(p, n);
}
}

// operator new lives in the shared C++ runtime, out of reach of --wrap.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// ---------------------------------------------------------------- workloads

namespace {

// Stops learn at the epoch report that follows the last wanted epoch.
unsigned long epochs_left = 0;

int stop_after_epochs(int kind, float) {
    if (kind != 0) return 1;
    if (epochs_left == 0) return 0;
    epochs_left--;
    return 1;
}

// One network to train: its sizes, its samples and how many epochs one timed run takes.
struct workload {
    const char* name;
    unsigned long in, hid, out;
    unsigned long samples;  // random 0/1 samples; 0 means the four XOR samples
    unsigned long epochs;
};

const workload workloads[] = {
    {"learn/xor_2-2-1", 2, 2, 1, 0, 10000},
    {"learn/random_64-128-64", 64, 128, 64, 512, 10},
    {"learn/random_256-1024-256", 256, 1024, 256, 1024, 1},
};

// The workload's network with fixed weights (the generator restarted) and its
// samples, the same ones on every call.
net_c* build(const workload& w) {
    rand16_state = 1;
    net_c* net = new net_c(w.in, w.hid, w.out);
    unsigned long samples = w.samples;
    float* sample_in;
    float* sample_out;
    if (samples == 0) {
        samples = 4;
        sample_in = new float[8]{0, 0, 0, 1, 1, 0, 1, 1};
        sample_out = new float[4]{0, 1, 1, 0};
    } else {
        std::mt19937 bits(12345);
        sample_in = new float[samples * w.in];
        sample_out = new float[samples * w.out];
        for (unsigned long k = 0; k < samples * w.in; k++) sample_in[k] = (float)(bits() & 1);
        for (unsigned long k = 0; k < samples * w.out; k++) sample_out[k] = (float)(bits() & 1);
    }
    net->set_sample(samples, sample_in, sample_out);
    net->set_user_func(stop_after_epochs);
    return net;
}

// Each iteration trains a freshly built network for w.epochs epochs; only learn is timed.
void learn_epochs(benchmark::State& state, const workload& w) {
    unsigned long samples = 0;
    unsigned long seen = 0;
    for (auto _ : state) {
        state.PauseTiming();
        net_c* net = build(w);
        samples = net->n_sample;
        epochs_left = w.epochs;
        allocations = 0;
        state.ResumeTiming();
        counting = true;
        net->learn(1e-30f);  // never reached: the callback ends training
        counting = false;
        state.PauseTiming();
        seen += allocations;
        delete net;
        state.ResumeTiming();
    }
    if (seen != 0) {
        state.SkipWithError(("heap allocations during training: " + std::to_string(seen)).c_str());
        return;
    }
    double epochs = (double)w.epochs * state.iterations();
    double synapses = (double)(w.in * w.hid + w.hid * w.out);
    state.counters["s/epoch"] = benchmark::Counter(epochs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["conn/s"] = benchmark::Counter(synapses * samples * epochs, benchmark::Counter::kIsRate);
    state.counters["allocs"] = (double)seen;
}

// What nproc prints: the processors this process may run on.
int online_cpus() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string cpu_model() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("nproc", std::to_string(online_cpus()));
    benchmark::AddCustomContext("cpu_model", cpu_model());
    for (const workload& w : workloads)
        benchmark::RegisterBenchmark((std::string(w.name) + "/epochs:" + std::to_string(w.epochs)).c_str(), learn_epochs, w)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
