// One training run of a network as qvr-train trains it: the shell's learn with its
// pushes and log, until the error limit, an epoch cap, a stop asked by the caller's
// hook or early stopping on held-out samples, whose best weights it keeps. The
// library's trainings are such runs, one after another on the same state, and
// qvr-select runs many side by side, each on a thread of its own with a network of
// its own and no log.
#ifndef QVR_API_HELD_OUT_TRAINING_H
#define QVR_API_HELD_OUT_TRAINING_H

#include <cstdio>
#include <string>
#include <vector>

#include "held_out_score.h"
#include "core/net.h"
#include "core/train_options.h"
#include "core/train_report.h"

namespace tool {

// How a run trains and when it stops, beside the training options.
struct run_settings {
    float error = 0.05f, border = START_BORDER;
    int check = START_CHECK;
    train_options training;  // batch, seed, optimizer, loss, balance and decay; step, alpha and schedule once read
    unsigned long epochs = 0;  // 0: no cap
    unsigned long patience = 0;  // 0: no early stopping
    unsigned long report = 100;
    unsigned long report_batches = 0;  // 0: held-out reports every `report` epochs
};

// Every bias and weight of a network, in the file's order, to keep the best ones seen.
std::vector<float> weights_of(const net_c& net);
void set_weights(net_c& net, const float* w);
inline void set_weights(net_c& net, const std::vector<float>& w) { set_weights(net, w.data()); }
// Whether every bias and weight is a finite number: others are a divergence, no network.
bool finite_weights(const net_c& net);

// RUN_ENDED: the run's own epochs (run_end) are done, and the training may go on.
enum stop_reason { CONVERGED, NOT_A_NUMBER, CAPPED, HELD_OUT_REPORT, INTERRUPTED, RUN_ENDED };

struct held_out_samples;
struct run_state;

// What the caller of a run hears, each where it is set.
struct run_hooks {
    void* context = nullptr;
    // At an epoch report that goes on training, once for each epoch, before the
    // pushes and the log's record: 0 stops training there (INTERRUPTED).
    int (*epoch)(void* context, const run_state& t) = nullptr;
    // The log could not be written (errno `error`): nothing more is written to it, and
    // training goes on.
    void (*log_failed)(void* context, const run_state& t, int error) = nullptr;
};

// The state of the epoch reports, the callback's context, kept from one run to the next.
struct run_state {
    const run_settings* opt;
    net_c* net;
    rand16_c* random;  // of the pushes
    std::FILE* log = nullptr;     // null for none, and once the log has failed
    run_hooks hooks;
    train_state state;            // the training's, carried over runs
    bool started = false;         // whether a run has measured the start
    unsigned long epochs = 0;     // epochs trained
    unsigned long run_end = 0;    // the epochs at which the run stops; 0 for none but the cap
    unsigned long iter = 0;       // reports since the start or the last push, as the shell counts them
    unsigned long report_at = 0;  // epochs at which learn returns for a held-out report; 0 for none
    unsigned long measured_at = (unsigned long)-1;  // epochs at the latest held-out report after the start
    held_out_samples* held_out_set = nullptr;  // measured by the reports after batches
    float error = 1.0f;           // the error of the latest report
    std::string held_out;         // the latest held-out report, brief; empty before any
    stop_reason stop = CONVERGED;
};

// Early stopping: the held-out score of every report, and the weights of the best.
struct held_out_samples {
    net_c net;
    const net_c* borrowed = nullptr;  // samples measured in place of `net`'s, where set
    const net_c& samples() const { return borrowed != nullptr ? *borrowed : net; }
    unsigned long reports = 0;  // the reports made
    held_out_measure measure{nullptr};
    unsigned long best_epoch = 0;
    held_out_score best;
    held_out_score last;   // of the latest report
    held_out_score start;  // of the report before training
    bool past_start = false;  // whether the best is a report after the start
    held_out_score top;       // of the highest score so far, which --patience waits to see raised
    unsigned long reports_since_best = 0;
    std::vector<float> best_weights;
};

// Trains t.net, measuring `h` (null for no held-out samples) at the reports; t.stop
// says why it ended. A later run on the same state goes on where this one stopped.
// Where there is a log and held-out samples, it ends with the epoch whose weights
// are kept (the best where there is patience, else the last).
void train(run_state& t, held_out_samples* h);

}  // namespace tool

#endif
