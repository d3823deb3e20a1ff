#include "held_out_training.h"

#include <cerrno>
#include <cmath>

namespace tool {

std::vector<float> weights_of(const net_c& net) {
    std::vector<float> w;
    for (unsigned long k = net.n_in; k < net.n_neu; k++)
        w.push_back(net.bias_of(k)->W);
    for (unsigned long k = 0; k < net.weight_count(); k++) w.push_back(net.weight(k)->W);
    return w;
}

void set_weights(net_c& net, const float* w) {
    unsigned long at = 0;
    for (unsigned long k = net.n_in; k < net.n_neu; k++) net.neuron(k)->set_bias(w[at++]);
    for (unsigned long k = 0; k < net.weight_count(); k++) net.weight(k)->set_W(w[at++]);
}

bool finite_weights(const net_c& net) {
    for (float w : weights_of(net))
        if (!std::isfinite(w)) return false;
    return true;
}

namespace {

// Whether training stops at this report, and why; the training loop itself ends it
// where the error reaches the limit.
bool stops_here(run_state& t) {
    if (std::isnan(t.error))
        t.stop = NOT_A_NUMBER;
    else if (t.opt->epochs > 0 && t.epochs >= t.opt->epochs)
        t.stop = CAPPED;
    else if (t.report_at > 0 && t.epochs >= t.report_at)
        t.stop = HELD_OUT_REPORT;
    else if (t.run_end > 0 && t.epochs >= t.run_end)
        t.stop = RUN_ENDED;
    else if (t.hooks.epoch != nullptr && t.hooks.epoch(t.hooks.context, t) == 0)
        t.stop = INTERRUPTED;
    else
        return false;
    return true;
}

int batches_report(run_state& t);

// A log that can no longer be written (a full disk) ends there, and training goes on:
// the network is worth more than the rest of its log. The hook hears it at once.
void keep_log(run_state& t) {
    if (t.log == nullptr || !std::ferror(t.log)) return;
    int error = errno;
    t.log = nullptr;
    if (t.hooks.log_failed != nullptr) t.hooks.log_failed(t.hooks.context, t, error);
}

int user_func(void* context, int kind, float value) {
    run_state& t = *static_cast<run_state*>(context);
    if (kind == REPORT_UPDATES) return batches_report(t);
    if (kind == REPORT_SAMPLE) {
        if (t.log != nullptr) log_sample(t.log, *t.net);
        keep_log(t);
        return 1;
    }
    t.error = value;
    // A NaN error is logged, as the shell logs it, and then ends training.
    if (std::isnan(t.error)) report_epoch(*t.net, *t.random, t.opt->border, t.opt->check, t.iter, t.error, t.log);
    keep_log(t);
    if (stops_here(t)) return 0;
    report_epoch(*t.net, *t.random, t.opt->border, t.opt->check, t.iter, t.error, t.log);
    keep_log(t);
    t.epochs++;
    return 1;
}

void keep_best(run_state& t, held_out_samples& h) {
    h.best = h.last;
    h.best_epoch = t.epochs;
    if (t.opt->patience > 0) h.best_weights = weights_of(*t.net);
}

// Whether the latest report, after the start, takes the best's place: the best is the
// higher score, then the lower error, then the later report. The untrained start
// stays the best only while it is better than every later report by the score or
// by the error and worse by neither: a report that does better by either, or as
// well by both, takes over from it.
bool takes_best(const held_out_samples& h) {
    if (held_out_measure::dominates(h.start, h.last)) return false;
    return !h.past_start || held_out_measure::compare(h.last, h.best) >= 0;
}

// Measures the held-out samples and keeps the best; false when training must stop
// for want of progress: --patience reports in a row that did not raise the highest
// score so far. `first`: the report before training.
bool held_out_report(run_state& t, held_out_samples& h, bool first) {
    h.last = h.measure.score(*t.net, h.samples());
    h.reports++;
    t.held_out = h.last.brief;
    // Beside the shell's records, for qvr-plot's held-out curve.
    if (t.log != nullptr) std::fprintf(t.log, "\nHeld-out: epoch %lu %s %s\n", t.epochs, h.measure.what(), h.last.text.c_str());
    keep_log(t);
    if (first) h.start = h.last;
    bool taken = first || takes_best(h);
    if (taken) keep_best(t, h);
    h.past_start = h.past_start || (taken && !first);
    if (first || !held_out_measure::no_better(h.last, h.top)) {
        h.top = h.last;
        h.reports_since_best = 0;
        return true;
    }
    h.reports_since_best++;
    return t.opt->patience == 0 || h.reports_since_best < t.opt->patience;
}

// A held-out report after --report-batches batches, within an epoch: training ends
// there when the accuracy has not improved for --patience reports.
int batches_report(run_state& t) {
    if (held_out_report(t, *t.held_out_set, false)) return 1;
    t.stop = HELD_OUT_REPORT;
    return 0;
}

}  // namespace

void train(run_state& t, held_out_samples* h) {
    // Early stopping that ended the training ends every later run at once.
    if (t.stop == HELD_OUT_REPORT && t.started) return;
    train_options o = t.opt->training;
    o.updates_per_report = h != nullptr ? t.opt->report_batches : 0;
    t.held_out_set = h;
    o.report = user_func;
    o.context = &t;
    t.stop = CONVERGED;
    t.net->set_sample_values(t.log != nullptr);  // only the log reads them
    bool each_report = h != nullptr && o.updates_per_report == 0;
    bool more = h == nullptr || t.started || held_out_report(t, *h, true);
    if (each_report && !t.started) t.report_at = t.epochs + t.opt->report;
    t.started = true;
    while (more) {
        // A call after a held-out report opens with the error of the report it stopped at.
        if (t.net->learn(t.opt->error, o, t.state) == LEARN_CONVERGED) t.stop = CONVERGED;
        t.error = t.state.error;
        more = t.stop == HELD_OUT_REPORT && each_report && held_out_report(t, *h, false);
        if (more) {
            t.measured_at = t.epochs;
            t.report_at = t.epochs + t.opt->report;
        }
    }
    // Weights that end training otherwise may still be the best, unless a report has
    // just measured them; a run that ends between reports leaves them to the next.
    bool measured = t.stop == HELD_OUT_REPORT || t.stop == NOT_A_NUMBER || t.stop == RUN_ENDED ||
                    t.measured_at == t.epochs;
    if (h != nullptr && !measured) {
        held_out_report(t, *h, false);
        t.measured_at = t.epochs;
    }
    // The epoch whose weights are kept, where held-out reports make it another than the last.
    if (t.log != nullptr && h != nullptr && t.stop != NOT_A_NUMBER)
        std::fprintf(t.log, "\nKept: epoch %lu\n", t.opt->patience > 0 ? h->best_epoch : t.epochs);
}

}  // namespace tool
