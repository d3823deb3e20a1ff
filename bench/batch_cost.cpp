// The engine's cost per batch of small minibatches, for an instruction counter:
// one learn call of the given epochs on a 10-20-3 network and 300 samples (batches
// of the given size, Adam, cross-entropy, shuffled as qvr-train trains), then exit.
// The difference of two runs' instructions (valgrind --tool=callgrind) over the
// difference of their batches is the cost of a batch, free of the start-up:
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null batch_cost 20 32 1
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null batch_cost 120 32 1
//
// Arguments: epochs, batch, threads (0: every processor's). Prints the batches run
// and the microseconds of the caller's processor time an epoch took, from the first
// epoch report to the last: on a shared machine, repetitions of it side by side
// compare two builds.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "core/net.h"
#include "engine/workers.h"

namespace {

const unsigned long IN = 10, HIDDEN = 20, OUT = 3, SAMPLES = 300;

unsigned long epochs_left = 0;
double first_report = -1, last_report = 0;  // seconds of the thread's processor time

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int stop_after_epochs(void*, int kind, float) {
    if (kind != REPORT_EPOCH) return 1;
    last_report = thread_seconds();
    if (first_report < 0) first_report = last_report;
    if (epochs_left == 0) return 0;
    epochs_left--;
    return 1;
}

// Inputs in [0, 1] in sixteenths and one class of three a sample, as an imported
// table gives them.
void set_samples(net_c& net) {
    std::mt19937 bits(12345);
    float* in = new float[SAMPLES * IN];
    float* out = new float[SAMPLES * OUT]();
    for (unsigned long k = 0; k < SAMPLES * IN; k++) in[k] = (float)(bits() % 17) / 16.0f;
    for (unsigned long s = 0; s < SAMPLES; s++) out[s * OUT + bits() % OUT] = 1;
    net.set_sample(SAMPLES, in, out);
    net.set_sample_values(false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: batch_cost EPOCHS BATCH THREADS\n");
        return 2;
    }
    unsigned long epochs = std::strtoul(argv[1], nullptr, 10), batch = std::strtoul(argv[2], nullptr, 10);
    unsigned threads = (unsigned)std::strtoul(argv[3], nullptr, 10);
    rand16_c random;
    net_c net(IN, HIDDEN, OUT, random);
    set_samples(net);
    train_options o;
    o.batch = batch;
    o.optimizer = OPTIMIZER_ADAM;
    o.loss = LOSS_CROSS_ENTROPY;
    o.step = 0.001f;
    o.threads = threads;
    o.report = stop_after_epochs;
    epochs_left = epochs;
    net.learn(1e-30f, o);
    unsigned long per_epoch = batch == 0 ? 1 : (SAMPLES + batch - 1) / batch;
    std::printf("%lu batches %.3f us/epoch\n", epochs * per_epoch,
                epochs == 0 ? 0.0 : (last_report - first_report) * 1e6 / (double)epochs);
    return 0;
}
