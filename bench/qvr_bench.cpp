// Speed of training: net_c::learn (the engine), the neuron-by-neuron reference loop
// (both also with qvr-train's minibatches, Adam and cross-entropy on the medium
// network, and in batches of 16 and 32 on a small one, where the engine's cost per
// batch shows: the counter "s/batch") and FANN 2.2 batch training of the same network (the same weights, samples and
// algorithm: see fann_yardstick.h), on three workloads, the two larger ones also
// from weights grown by earlier training. Figures: seconds per epoch and connection
// updates per second (weight synapses times samples per epoch, divided by the
// seconds per epoch); a table at the end puts them side by side with the engine's
// speed as a multiple of FANN's, the number of threads it used, and its arithmetic
// (5 operations per connection update: the forward multiply and add, the gradient's,
// and for the hidden-to-output synapses the hidden error's) against the machine's
// limit for multiplies and adds without fusing, which the benchmark measures first.
//
// Before anything is timed, the engine's result on each workload is compared with
// the reference loop's, bit for bit; a difference stops the benchmark. Only the
// epochs are timed, for FANN and numpy as for learn: building the networks is outside
// the timed region, and so is the rest of a learn call (taking its buffers and the
// weights, giving them back), which the engine's rows report as the counter "setup",
// in seconds per call. Every heap request made during the epochs
// (from the first epoch report until learn returns) is counted; training must make
// none, and a benchmark that sees one reports an error instead of figures.
#include <benchmark/benchmark.h>
#include <floatfann.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "fann_yardstick.h"
#include "multiply_add_limit.h"
#include "same_bits.h"
#include "core/net.h"
#include "engine/workers.h"

// ---------------------------------------------------------------- allocation counter

namespace {

bool counting = false;            // true from the first epoch report until learn returns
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

// Stops learn at the epoch report that follows the last wanted epoch; the first
// report starts the allocation count, because the engine takes its buffers before it.
// The first and the last report bound the epochs: what learn does before the one
// (taking its buffers and the weights) and after the other (giving them back) is
// its set-up.
unsigned long epochs_left = 0;
std::chrono::steady_clock::time_point first_report, last_report;

int stop_after_epochs(void*, int kind, float) {
    if (kind != REPORT_EPOCH) return 1;
    last_report = std::chrono::steady_clock::now();
    if (!counting) first_report = last_report;
    counting = true;
    if (epochs_left == 0) return 0;
    epochs_left--;
    return 1;
}

// One network to train: its sizes, its samples and how many epochs one timed run takes.
struct workload {
    const char* name;
    unsigned long in, hid, out;
    unsigned long samples;  // random 0/1 samples; 0 means the four XOR samples
    unsigned long epochs;   // per timed run of the engine
    unsigned long fann_epochs;
    unsigned long reference_epochs;
    // Epochs trained before anything is timed: a long training spends its time with
    // grown weights, whose sums lie past the exponential's normal range far more often.
    unsigned long grown_epochs;
};

const workload workloads[] = {
    {"xor_2-2-1", 2, 2, 1, 0, 10000, 10000, 10000, 0},
    {"random_64-128-64x512", 64, 128, 64, 512, 20, 20, 2, 0},
    // FANN's epochs of the large network take most of a second each: three per run
    // leave time for more repetitions.
    {"random_256-1024-256x1024", 256, 1024, 256, 1024, 12, 3, 1, 0},
    {"random_64-128-64x512/grown", 64, 128, 64, 512, 20, 20, 2, 1000},
    {"random_256-1024-256x1024/grown", 256, 1024, 256, 1024, 12, 3, 1, 100},
    // A table's size as qvr-import suggests small batches for it: a few hundred rows.
    {"random_10-20-3x300", 10, 20, 3, 300, 2000, 2000, 20, 0},
};

// The batches of the minibatch rows: qvr-train's on the medium network, and smaller
// ones on the small network.
const unsigned long MEDIUM_BATCH = 64;
const unsigned long SMALL_BATCHES[] = {16, 32};

// Every synapse's weight, neuron after neuron and slot after slot.
std::vector<float> weights_of(const net_c& net) {
    std::vector<float> v;
    for (unsigned long k = 0; k < net.n_neu; k++)
        for (unsigned long i = 0; i < net.neuron(k)->incoming_count(); i++) v.push_back(net.neuron(k)->incoming(i)->W);
    return v;
}

void set_weights(net_c& net, const std::vector<float>& v) {
    size_t at = 0;
    for (unsigned long k = 0; k < net.n_neu; k++)
        for (unsigned long i = 0; i < net.neuron(k)->incoming_count(); i++) net.neuron(k)->incoming(i)->W = v[at++];
}

// The weights each workload starts from when it has grown epochs, by name.
std::map<std::string, std::vector<float>> grown_weights;

void make_samples(const workload& w, unsigned long& samples, float*& in, float*& out) {
    samples = w.samples;
    if (samples == 0) {
        samples = 4;
        in = new float[8]{0, 0, 0, 1, 1, 0, 1, 1};
        out = new float[4]{0, 1, 1, 0};
        return;
    }
    std::mt19937 bits(12345);
    in = new float[samples * w.in];
    out = new float[samples * w.out];
    for (unsigned long k = 0; k < samples * w.in; k++) in[k] = (float)(bits() & 1);
    for (unsigned long k = 0; k < samples * w.out; k++) out[k] = (float)(bits() & 1);
}

// The workload's network with fixed weights (a fresh generator) and its
// samples, the same ones on every call.
net_c* build(const workload& w) {
    rand16_c random;
    net_c* net = new net_c(w.in, w.hid, w.out, random);
    unsigned long samples;
    float *in, *out;
    make_samples(w, samples, in, out);
    net->set_sample(samples, in, out);
    net->set_sample_values(false);  // as the shell trains without a log
    auto grown = grown_weights.find(w.name);
    if (grown != grown_weights.end()) set_weights(*net, grown->second);
    return net;
}

// Who trains: the engine whatever the size (learn itself leaves a network as small
// as XOR to the neuron loop), or the neuron loop.
enum trainer { ENGINE, REFERENCE };

// The shell's learn at its start settings.
train_options shell_options() {
    train_options o;
    o.report = stop_after_epochs;
    return o;
}

// The minibatch rows: qvr-train's options (Adam, cross-entropy), an update after
// every `batch` samples.
train_options minibatch_options(unsigned long batch) {
    train_options o;
    o.batch = batch;
    o.optimizer = OPTIMIZER_ADAM;
    o.loss = LOSS_CROSS_ENTROPY;
    o.step = 0.001f;
    o.report = stop_after_epochs;
    return o;
}

// batch 0: the shell's learn, one batch of every sample.
void train(net_c& net, unsigned long epochs, trainer who, unsigned long batch = 0) {
    epochs_left = epochs;
    allocations = 0;
    const float never = 1e-30f;  // the callback ends training
    train_options o = batch != 0 ? minibatch_options(batch) : shell_options();
    who == ENGINE ? net.learn_engine(never, o) : net.learn_reference(never, o);
    counting = false;
}

double connections(const workload& w) { return (double)(w.in * w.hid + w.hid * w.out); }

void set_counters(benchmark::State& state, const workload& w, double epochs, unsigned long samples,
                  unsigned long seen) {
    if (seen != 0) {
        state.SkipWithError(("heap allocations during training: " + std::to_string(seen)).c_str());
        return;
    }
    state.counters["s/epoch"] = benchmark::Counter(epochs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["conn/s"] = benchmark::Counter(connections(w) * samples * epochs, benchmark::Counter::kIsRate);
}

// Each iteration trains a freshly built network; only its epochs are timed, as
// FANN's rows time fann_train_epoch alone and numpy's rows the script's epochs. The
// rest of each learn call is the counter "setup", in seconds per call. `threads` 0
// is the automatic choice.
void learn_epochs(benchmark::State& state, const workload& w, bool reference, unsigned threads,
                  unsigned long batch = 0) {
    workers_force_count(threads);
    unsigned long samples = 0, seen = 0, epochs = reference ? w.reference_epochs : w.epochs;
    trainer who = reference ? REFERENCE : ENGINE;
    double setup = 0;
    for (auto _ : state) {
        net_c* net = build(w);
        samples = net->n_sample;
        auto called = std::chrono::steady_clock::now();
        train(*net, epochs, who, batch);
        auto returned = std::chrono::steady_clock::now();
        double training = std::chrono::duration<double>(last_report - first_report).count();
        state.SetIterationTime(training);
        setup += std::chrono::duration<double>(returned - called).count() - training;
        seen += allocations;
        delete net;
    }
    workers_force_count(0);
    set_counters(state, w, (double)epochs * state.iterations(), samples, seen);
    state.counters["setup"] = setup / (double)state.iterations();
    if (batch != 0 && seen == 0) {
        double batches = (double)epochs * (double)((samples + batch - 1) / batch) * (double)state.iterations();
        state.counters["s/batch"] = benchmark::Counter(batches, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// FANN's batch training of the same network: each run from the workload's weights.
void fann_epochs(benchmark::State& state, const workload& w) {
    net_c* net = build(w);
    fann_train_data* data = fann_samples_of(*net);
    unsigned long samples = net->n_sample;
    for (auto _ : state) {
        state.PauseTiming();
        std::string why;
        fann* ann = fann_like(*net, why);
        if (ann == nullptr) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
        for (unsigned long e = 0; e < w.fann_epochs; e++) fann_train_epoch(ann, data);
        state.PauseTiming();
        fann_destroy(ann);
        state.ResumeTiming();
    }
    fann_destroy_train(data);
    delete net;
    set_counters(state, w, (double)w.fann_epochs * state.iterations(), samples, 0);
}

// ---------------------------------------------------------------- numpy

// numpy's rows: the same epochs in float32 with its BLAS (numpy_epoch.py), when numpy
// and threadpoolctl are there. The network goes to the script in a file.
std::map<std::string, std::string> numpy_files;  // by workload name
std::string numpy_kernel = "numpy";              // the BLAS kernel threadpoolctl names

bool numpy_available() {
    return std::system(QVR_PYTHON " -c 'import numpy, threadpoolctl' >/dev/null 2>&1") == 0;
}

// The file numpy_epoch.py reads: the sizes, the weights, the samples, the settings.
std::string write_numpy_file(const net_c& net) {
    char name[] = "/tmp/qvr_bench_numpy_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    close(fd);
    std::ofstream f(name, std::ios::binary);
    const unsigned long ni = net.n_in, nh = net.n_hid, no = net.n_out, ns = net.n_sample;
    for (long long v : {(long long)ni, (long long)nh, (long long)no, (long long)ns}) f.write((const char*)&v, sizeof v);
    auto put = [&](float v) { f.write((const char*)&v, sizeof v); };
    auto bias = [&](unsigned long neuron) { return net.bias_of(neuron)->W; };
    auto synapse = [&](unsigned long k) { return net.weight(k)->W; };
    for (unsigned long k = 0; k < nh * ni; k++) put(synapse(k));
    for (unsigned long k = 0; k < nh; k++) put(bias(ni + k));
    for (unsigned long k = 0; k < no * nh; k++) put(synapse(ni * nh + k));
    for (unsigned long k = 0; k < no; k++) put(bias(ni + nh + k));
    for (unsigned long k = 0; k < ns * ni; k++) put(net.sample_in[k]);
    for (unsigned long k = 0; k < ns * no; k++) put(net.sample_out[k]);
    put(START_STP);
    put(START_ALP);
    return f ? name : "";
}

// Each iteration is one run of the script, timed by the script itself (not its start).
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are left out of its environment, so that
// OpenBLAS picks its kernel for this processor itself.
void numpy_epochs(benchmark::State& state, const workload& w, unsigned threads) {
    std::string command = "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE " QVR_PYTHON " " QVR_NUMPY_SCRIPT " " +
                          numpy_files[w.name] + " " + std::to_string(w.epochs) + " " + std::to_string(threads);
    for (auto _ : state) {
        std::FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        char kernel[64] = "";
        bool read = p != nullptr && std::fscanf(p, "%lf %63s", &seconds, kernel) == 2;
        if (p != nullptr) pclose(p);
        if (!read) {
            state.SkipWithError("numpy_epoch.py gave no time");
            return;
        }
        numpy_kernel = std::string("numpy/") + kernel;
        state.SetIterationTime(seconds);
    }
    set_counters(state, w, (double)w.epochs * state.iterations(), w.samples, 0);
}

// Trains the workload's grown epochs with the engine on every thread and keeps the
// weights that every later build of it starts from.
void grow(const workload& w) {
    if (w.grown_epochs == 0) return;
    net_c* net = build(w);
    train(*net, w.grown_epochs, ENGINE);
    grown_weights[w.name] = weights_of(*net);
    delete net;
}

// ---------------------------------------------------------------- engine against reference

// Trains the workload for a few epochs with both and compares every value training
// leaves; the first difference, if any, is the message.
std::string engine_matches_reference(const workload& w, unsigned threads, unsigned long batch = 0) {
    unsigned long epochs = w.reference_epochs < 3 ? w.reference_epochs : 3;
    net_c* nets[2];
    for (int k = 0; k < 2; k++) {
        nets[k] = build(w);
        workers_force_count(threads);
        train(*nets[k], epochs, k == 0 ? ENGINE : REFERENCE, batch);
        workers_force_count(0);
    }
    std::string difference;
    for (unsigned long k = 0; k < nets[0]->n_neu && difference.empty(); k++) {
        const neu_c* a = nets[0]->neuron(k);
        const neu_c* b = nets[1]->neuron(k);
        if (!same_bits(a->out, b->out) || !same_bits(a->err, b->err) || !same_bits(a->delta, b->delta) ||
            !same_bits(a->target, b->target))
            difference = "neuron " + std::to_string(k);
        for (unsigned long i = 0; i < a->incoming_count() && difference.empty(); i++) {
            const syn_c* s = a->incoming(i);
            const syn_c* t = b->incoming(i);
            if (!same_bits(s->W, t->W) || !same_bits(s->dW, t->dW) || !same_bits(s->grad, t->grad))
                difference = "synapse " + std::to_string(i) + " of neuron " + std::to_string(k);
        }
    }
    delete nets[0];
    delete nets[1];
    return difference;
}

// ---------------------------------------------------------------- summary

// Keeps each benchmark's seconds per epoch and connection updates per second by
// name: with repetitions their medians, which a burst of load on a shared machine
// moves less than a mean.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    explicit summary_reporter(OutputOptions options) : ConsoleReporter(options) {}
    std::map<std::string, std::pair<double, double>> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            auto s = r.counters.find("s/epoch"), c = r.counters.find("conn/s");
            if (s != r.counters.end() && c != r.counters.end())
                figures[r.run_name.function_name] = {s->second.value, c->second.value};
        }
    }
};

std::string run_name(const workload& w, const std::string& who) { return std::string("learn/") + w.name + "/" + who; }

// The machine's limit for multiplies and adds without fusing, in operations per
// second: on one core, and on all that the process may use.
struct limits {
    double one_core = 0, all_cores = 0;
};

// Operations of one epoch per connection update; see the head of this file.
const double OPERATIONS_PER_UPDATE = 5;

void print_summary(const summary_reporter& r, const std::vector<std::pair<const workload*, std::string>>& rows,
                   const limits& limit) {
    std::printf("\nmultiply-add limit without fusing (%u-bit vectors): %.1f GFLOP/s on one core, %.1f on %u\n",
                multiply_add_width(), limit.one_core / 1e9, limit.all_cores / 1e9, usable_cpus());
    std::printf("%-32s %-24s %7s %11s %11s %8s %8s %8s\n", "workload", "trainer", "threads", "s/epoch", "conn/s",
                "x FANN", "GFLOP/s", "% limit");
    for (const auto& row : rows) {
        const workload& w = *row.first;
        auto fann = r.figures.find(run_name(w, "fann"));
        auto it = r.figures.find(run_name(w, row.second));
        if (it == r.figures.end()) continue;
        bool all = row.second.size() > 12 && row.second.compare(row.second.size() - 12, 12, "/threads:all") == 0;
        std::string threads = all ? std::to_string(usable_cpus()) : "1";
        char ratio[32] = "";
        if (fann != r.figures.end()) std::snprintf(ratio, sizeof ratio, "%.2f", it->second.second / fann->second.second);
        double flops = it->second.second * OPERATIONS_PER_UPDATE;
        double share = 100 * flops / (all ? limit.all_cores : limit.one_core);
        std::string who = row.second;
        if (who.rfind("numpy/", 0) == 0) who = numpy_kernel + who.substr(5);
        std::printf("%-32s %-24s %7s %11.3g %11.3g %8s %8.1f %8.1f\n", w.name, who.c_str(), threads.c_str(),
                    it->second.first, it->second.second, ratio, flops / 1e9, share);
    }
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

// The minibatch rows of a workload in batches of `batch`: the engine with each of
// `threads` (0: its own choice; more than one get their count in the name), once it
// matches the reference, and the reference. False after a difference.
bool register_minibatch_rows(const workload& w, unsigned long batch, std::vector<unsigned> threads,
                             std::vector<std::pair<const workload*, std::string>>& rows) {
    std::string name = "batch:" + std::to_string(batch);
    for (unsigned n : threads) {
        std::string difference = engine_matches_reference(w, n, batch);
        if (!difference.empty()) {
            std::fprintf(stderr, "%s: in batches of %lu the engine differs from the reference at %s\n", w.name, batch,
                         difference.c_str());
            return false;
        }
        std::string who = "engine/" + name;
        if (threads.size() > 1) who += n == 1 ? "/threads:1" : "/threads:all";
        benchmark::RegisterBenchmark(run_name(w, who).c_str(), learn_epochs, w, false, n, batch)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        rows.push_back({&w, who});
    }
    benchmark::RegisterBenchmark(run_name(w, "reference/" + name).c_str(), learn_epochs, w, true, 1u, batch)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    rows.push_back({&w, "reference/" + name});
    return true;
}

}  // namespace

// Colour only for a terminal: a file or a pipe gets the table without escapes.
benchmark::ConsoleReporter::OutputOptions output_for_stdout() {
    return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

int main(int argc, char** argv) {
    benchmark::AddCustomContext("nproc", std::to_string(online_cpus()));
    benchmark::AddCustomContext("usable_cpus", std::to_string(usable_cpus()));
    benchmark::AddCustomContext("cpu_model", cpu_model());
    limits limit;
    limit.one_core = multiply_add_limit(1, 0.3);
    limit.all_cores = multiply_add_limit(usable_cpus(), 0.3);
    bool numpy = numpy_available();
    std::vector<std::pair<const workload*, std::string>> rows;
    for (const workload& w : workloads) {
        bool big = w.samples != 0;
        grow(w);
        for (unsigned threads : big ? std::vector<unsigned>{1, 0} : std::vector<unsigned>{1}) {
            std::string difference = engine_matches_reference(w, threads);
            if (!difference.empty()) {
                std::fprintf(stderr, "%s: the engine (%u threads) differs from the reference at %s\n", w.name,
                             threads, difference.c_str());
                return 1;
            }
            std::string who = threads == 1 ? "engine/threads:1" : "engine/threads:all";
            benchmark::RegisterBenchmark(run_name(w, who).c_str(), learn_epochs, w, false, threads, 0ul)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
            rows.push_back({&w, who});
        }
        // Minibatches on the medium network, where the engine takes one thread for
        // batches this small, and on the small one, on one thread and on the threads it
        // chooses; each beside the neuron loop.
        if (big && w.grown_epochs == 0 && w.in == 64 && !register_minibatch_rows(w, MEDIUM_BATCH, {0u}, rows))
            return 1;
        if (w.in == 10)
            for (unsigned long batch : SMALL_BATCHES)
                if (!register_minibatch_rows(w, batch, {1u, 0u}, rows)) return 1;
        if (w.grown_epochs == 0) {
            auto* ref = benchmark::RegisterBenchmark(run_name(w, "reference").c_str(), learn_epochs, w, true, 1u, 0ul);
            ref->Unit(benchmark::kMillisecond)->UseManualTime();
            if (big) ref->Iterations(1)->Repetitions(1);  // seconds per epoch: one run says enough
            rows.push_back({&w, "reference"});
        }
        benchmark::RegisterBenchmark(run_name(w, "fann").c_str(), fann_epochs, w)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        rows.push_back({&w, "fann"});
        if (!big || !numpy) continue;
        net_c* net = build(w);
        numpy_files[w.name] = write_numpy_file(*net);
        delete net;
        if (numpy_files[w.name].empty()) continue;
        for (unsigned threads : {1u, 0u}) {
            std::string who = threads == 1 ? "numpy/threads:1" : "numpy/threads:all";
            benchmark::RegisterBenchmark(run_name(w, who).c_str(), numpy_epochs, w, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
            rows.push_back({&w, who});
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    summary_reporter reporter(output_for_stdout());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter, rows, limit);
    for (const auto& f : numpy_files) std::remove(f.second.c_str());
    benchmark::Shutdown();
    return 0;
}
