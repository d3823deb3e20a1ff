// qvr-train: trains a network file by the shell's `learn` (or with minibatches, Adam,
// cross-entropy, class weights, weight decay and a schedule of the step, by the options), with the same engine,
// settings, pushes and log, until the error limit, an epoch cap, early stopping on
// validation samples or Ctrl-C, and saves the result; test samples apart from those
// are measured once at the end.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "data/encoding.h"
#include "core/ensemble.h"
#include "core/evaluation.h"
#include "baseline_note.h"
#include "held_out_score.h"
#include "core/net.h"
#include "output_paths.h"
#include "progress_line.h"
#include "core/train_options.h"
#include "tool_cli.h"
#include "core/train_report.h"

namespace {

const char USAGE[] =
    "Usage: qvr-train NET [-o OUT] [--step S] [--alpha A] [--error E] [--epochs N] [--test TEST.net]"
    " [--validation VALID.net] [--patience K] [--report N | --report-batches K] [--border B --check C] [--log FILE]"
    " [--batch N] [--seed N] [--encoding BASE.encoding]"
    " [--optimizer momentum|adam] [--loss squared|cross-entropy] [--balance] [--decay D]"
    " [--schedule constant|cosine|step [--drop-every K] [--drop F]] [--seeds K]\n"
    "Train the network file NET by back-propagation, by default as the shell's learn does, and save it.\n"
    "\n"
    "  -o OUT          where to save the trained network (default: NET itself)\n"
    "  --step S        step size (default 0.5); with Adam its rate (default 0.001)\n"
    "  --alpha A       momentum (default 0.5)\n"
    "  --batch N       update after every N samples, in an order shuffled every epoch\n"
    "                  (default: one update after all of them, in file order)\n"
    "  --seed N        seed of the shuffle (default 1)\n"
    "  --optimizer O   momentum (default: the step and momentum of learn) or adam\n"
    "  --loss L        squared (default) or cross-entropy on the logistic outputs\n"
    "  --balance       weight each class's samples inversely to its frequency, and measure\n"
    "                  the held-out samples by their balanced accuracy\n"
    "  --decay D       L2 weight decay: every update takes D times each weight (not the\n"
    "                  biases) from its summed gradient (default 0: none)\n"
    "  --schedule S    the step over the epochs: constant (default); cosine, falling\n"
    "                  from the step towards 0 over the --epochs, which it needs; or step,\n"
    "                  times F every K epochs\n"
    "  --drop-every K  with --schedule step, the epochs between drops (needed)\n"
    "  --drop F        with --schedule step, the factor of a drop (default 0.5)\n"
    "  --error E       stop once the largest sample error is at most E (default 0.05)\n"
    "  --epochs N      stop after N epochs at the latest\n"
    "  --validation VALID.net\n"
    "                  held-out samples, whose accuracy (for a regression network, as the\n"
    "                  encoding says, the mean squared error) is measured every\n"
    "                  --report epochs\n"
    "  --test TEST.net without --validation, the same; with it, samples measured once, on\n"
    "                  the weights saved, that chose nothing\n"
    "  --patience K    stop when the accuracy on VALID.net (or else TEST.net) has not\n"
    "                  improved for K reports, and save the weights of the best one\n"
    "  --report N      epochs between held-out reports (default 100)\n"
    "  --report-batches K\n"
    "                  a held-out report (VALID.net or else TEST.net) after every K batches\n"
    "                  instead, within the epochs\n"
    "  --border B      push new random weights when the error is above B (default 5.0) ...\n"
    "  --check C       ... more than C epoch reports after the start or the last push (default 0)\n"
    "  --log FILE      write the training log of the shell's log command to FILE\n"
    "  --seeds K       train K networks from NET, the first from its weights, each next\n"
    "                  one from the new weights of one more push and with the next --seed,\n"
    "                  save them as OUT-1.net ... OUT-K.net (OUT without its extension)\n"
    "                  and OUT as the ensemble of the K (default: NET with its extension\n"
    "                  made .ensemble), which qvr-eval and qvr-export take as the mean\n"
    "  --encoding BASE.encoding\n"
    "                  the import's encoding of NET's columns (default: NET with its\n"
    "                  extension made .encoding, where there is one)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Ctrl-C stops training at the next epoch and saves what was learnt.\n"
    "Every file to be written is checked before training; a log that fails in training ends\n"
    "there, and training goes on. Weights that are no longer finite are a divergence: nothing\n"
    "is saved.\n"
    "Exit status: 0 trained and saved, 1 bad data, a file that cannot be read or written (the\n"
    "network is saved after a failed log) or a divergence, 2 bad usage.\n";

const tool::identity IDENTITY = {"qvr-train", USAGE};

const float ADAM_START_STEP = 0.001f;  // the usual rate of Adam

struct options {
    std::string net, out, test, validation, log, encoding;
    float step = START_STP, alpha = START_ALP, error = 0.05f, border = START_BORDER;
    bool step_given = false, alpha_given = false;
    int check = START_CHECK;
    train_options training;  // batch, seed, optimizer, loss, balance and decay; step, alpha and schedule once read
    schedule_kind schedule = SCHEDULE_CONSTANT;
    unsigned long drop_every = 0;  // 0: not given
    float drop = 0.5f;
    bool drop_given = false;
    unsigned long epochs = 0;  // 0: no cap
    unsigned long patience = 0;  // 0: no early stopping
    unsigned long report = 100;
    unsigned long report_batches = 0;  // 0: held-out reports every `report` epochs
    unsigned long seeds = 0;   // 0: one network, no ensemble
    unsigned long pushes = 0;  // the pushes before training: an ensemble's network starts from new weights
};

optimizer_kind optimizer_named(const std::string& name) {
    if (name == "momentum") return OPTIMIZER_MOMENTUM;
    if (name == "adam") return OPTIMIZER_ADAM;
    throw tool::usage_error("option --optimizer: '" + name + "' is neither momentum nor adam");
}

loss_kind loss_named(const std::string& name) {
    if (name == "squared") return LOSS_SQUARED;
    if (name == "cross-entropy") return LOSS_CROSS_ENTROPY;
    throw tool::usage_error("option --loss: '" + name + "' is neither squared nor cross-entropy");
}

schedule_kind schedule_named(const std::string& name) {
    if (name == "constant") return SCHEDULE_CONSTANT;
    if (name == "cosine") return SCHEDULE_COSINE;
    if (name == "step") return SCHEDULE_STEP;
    throw tool::usage_error("option --schedule: '" + name + "' is none of constant, cosine and step");
}

// The schedule of the options, which must go together.
step_schedule schedule_of(const options& o) {
    bool step = o.schedule == SCHEDULE_STEP;
    if (o.schedule == SCHEDULE_COSINE && o.epochs == 0) throw tool::usage_error("--schedule cosine needs --epochs");
    if (step && o.drop_every == 0) throw tool::usage_error("--schedule step needs --drop-every");
    if (!step && (o.drop_every != 0 || o.drop_given))
        throw tool::usage_error("--drop-every and --drop go with --schedule step");
    if (step) return step_schedule{SCHEDULE_STEP, o.drop_every, o.drop};
    return step_schedule{o.schedule, o.epochs};
}

// `path` without the extension of its file name, as the import's files are named
// after one another (data::encoding_beside).
std::string without_extension(const std::string& path) {
    std::string encoding = data::encoding_beside(path);
    return encoding.substr(0, encoding.size() - std::string(".encoding").size());
}

options read_options(tool::command_line& words) {
    options o;
    while (words.next()) {
        if (words.is("-o")) o.out = words.path();
        else if (words.is("--step")) o.step = words.real(1e-30f, 1e30f), o.step_given = true;
        else if (words.is("--alpha")) o.alpha = words.real(1e-30f, 1e30f), o.alpha_given = true;
        else if (words.is("--batch")) o.training.batch = words.count(1, LONG_MAX);
        else if (words.is("--seed")) o.training.seed = words.count(0, LONG_MAX);
        else if (words.is("--optimizer")) o.training.optimizer = optimizer_named(words.value());
        else if (words.is("--loss")) o.training.loss = loss_named(words.value());
        else if (words.is("--balance")) o.training.balance = true;
        else if (words.is("--decay")) o.training.decay = words.real(0, 1e30f);
        else if (words.is("--schedule")) o.schedule = schedule_named(words.value());
        else if (words.is("--drop-every")) o.drop_every = words.count(1, LONG_MAX);
        else if (words.is("--drop")) o.drop = words.real(1e-30f, 1), o.drop_given = true;
        else if (words.is("--error")) o.error = words.real(1e-30f, 1e30f);
        else if (words.is("--epochs")) o.epochs = words.count(1, LONG_MAX);
        else if (words.is("--test")) o.test = words.value();
        else if (words.is("--validation")) o.validation = words.value();
        else if (words.is("--patience")) o.patience = words.count(1, LONG_MAX);
        else if (words.is("--report")) o.report = words.count(1, LONG_MAX);
        else if (words.is("--report-batches")) o.report_batches = words.count(1, LONG_MAX);
        else if (words.is("--border")) o.border = words.real(1e-30f, 1e30f);
        else if (words.is("--check")) o.check = (int)words.count(0, INT_MAX);
        else if (words.is("--log")) o.log = words.path();
        else if (words.is("--encoding")) o.encoding = words.path();
        else if (words.is("--seeds")) o.seeds = words.count(1, 1000);
        else if (words.is_operand() && o.net.empty()) o.net = words.word();
        else words.unknown();
    }
    if (o.net.empty()) throw tool::usage_error("no network file given");
    if (o.patience > 0 && o.test.empty() && o.validation.empty())
        throw tool::usage_error("--patience needs --validation or --test");
    if (o.report_batches > 0 && o.test.empty() && o.validation.empty())
        throw tool::usage_error("--report-batches needs --validation or --test");
    bool adam = o.training.optimizer == OPTIMIZER_ADAM;
    if (adam && o.alpha_given) throw tool::usage_error("--alpha goes with --optimizer momentum, not adam");
    if (adam && !o.step_given) o.step = ADAM_START_STEP;
    o.training.schedule = schedule_of(o);
    o.training.step = o.step;
    o.training.alpha = o.alpha;
    if (o.seeds > 0 && !o.log.empty())
        throw tool::usage_error("--log writes the log of one network, and --seeds trains several");
    if (o.seeds > 0 && o.out.empty()) o.out = without_extension(o.net) + ".ensemble";
    if (o.out.empty()) o.out = o.net;
    return o;
}

// Returns the biases and weights that the load built.
unsigned long long load(net_c& net, const std::string& path) {
    file_error why;
    unsigned long long built = 0;
    if (net.load_net(path.c_str(), why, &built) != 0)
        throw tool::data_error(tool::format("%s: %s", path.c_str(), file_error_text(why).c_str()));
    return built;
}

// ---------------------------------------------------------------- Ctrl-C

volatile sig_atomic_t interrupted = 0;

// The first Ctrl-C asks to stop; a second one ends the program as usual.
void on_interrupt(int) {
    interrupted = 1;
    signal(SIGINT, SIG_DFL);
}

// ---------------------------------------------------------------- weights

// Every bias and weight of a network, to keep the best ones seen.
std::vector<float> weights_of(const net_c& net) {
    std::vector<float> w;
    for (unsigned long k = net.n_in; k < net.n_neu; k++)
        w.push_back(net.bias_of(k)->W);
    for (unsigned long k = 0; k < net.weight_count(); k++) w.push_back(net.weight(k)->W);
    return w;
}

void set_weights(net_c& net, const std::vector<float>& w) {
    unsigned long at = 0;
    for (unsigned long k = net.n_in; k < net.n_neu; k++) net.neuron(k)->set_bias(w[at++]);
    for (unsigned long k = 0; k < net.weight_count(); k++) net.weight(k)->set_W(w[at++]);
}

// ---------------------------------------------------------------- training

enum stop_reason { CONVERGED, NOT_A_NUMBER, CAPPED, HELD_OUT_REPORT, INTERRUPTED };

struct held_out_samples;

// The state of the epoch reports, the callback's context.
struct run_state {
    const options* opt;
    net_c* net;
    rand16_c* random;  // of the pushes
    std::FILE* log;               // null once the log has failed
    const char* log_path = nullptr;
    bool log_failed = false;
    tool::progress_line* progress;
    unsigned long epochs = 0;     // epochs trained
    unsigned long iter = 0;       // reports since the start or the last push, as the shell counts them
    unsigned long report_at = 0;  // epochs at which learn returns for a held-out report; 0 for none
    held_out_samples* held_out_set = nullptr;  // measured by the reports after batches
    float error = 1.0f;           // the error of the latest report
    std::string held_out;         // the latest held-out report, brief; empty before any
    stop_reason stop = CONVERGED;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::string progress_text(const run_state& t) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.start).count();
    double rate = seconds > 0 ? t.epochs / seconds : 0;
    // Six significant digits: a small error still shows each step of its progress.
    std::string text = tool::format("epoch %lu  error %#.6g", t.epochs, (double)t.error);
    if (!t.held_out.empty()) text += "  held-out " + t.held_out;
    if (rate > 0) text += tool::format("  %.0f epochs/s", rate);
    if (t.opt->epochs > 0 && rate > 0) text += tool::format("  %.0f s left", (t.opt->epochs - t.epochs) / rate);
    return text;
}

// Whether training stops at this report, and why; the training loop itself ends it
// where the error reaches the limit.
bool stops_here(run_state& t) {
    if (std::isnan(t.error))
        t.stop = NOT_A_NUMBER;
    else if (interrupted)
        t.stop = INTERRUPTED;
    else if (t.opt->epochs > 0 && t.epochs >= t.opt->epochs)
        t.stop = CAPPED;
    else if (t.report_at > 0 && t.epochs >= t.report_at)
        t.stop = HELD_OUT_REPORT;
    else
        return false;
    return true;
}

int batches_report(run_state& t);

// A log that can no longer be written (a full disk) ends there, and training goes on:
// the network is worth more than the rest of its log. One line says so at once.
void keep_log(run_state& t) {
    if (t.log == nullptr || !std::ferror(t.log)) return;
    int error = errno;
    std::fclose(t.log);
    t.log = nullptr;
    t.log_failed = true;
    t.progress->finish();
    std::fflush(stdout);
    std::fprintf(stderr, "qvr-train: %s: cannot write the log: %s; it ends in epoch %lu, and training goes on\n",
                 t.log_path, std::strerror(error), t.epochs + 1);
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
    if (t.progress->due()) t.progress->show(progress_text(t));
    report_epoch(*t.net, *t.random, t.opt->border, t.opt->check, t.iter, t.error, t.log);
    keep_log(t);
    t.epochs++;
    return 1;
}

// Early stopping: the held-out score of every report, and the weights of the best.
struct held_out_samples {
    net_c net;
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
    h.last = h.measure.score(*t.net, h.net);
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

void train(run_state& t, held_out_samples* h) {
    train_options o = t.opt->training;
    o.updates_per_report = h != nullptr ? t.opt->report_batches : 0;
    t.held_out_set = h;
    o.report = user_func;
    o.context = &t;
    train_state state;
    t.net->set_sample_values(t.log != nullptr);  // only the log reads them
    // A Ctrl-C that the caller ignores (a background job of a script) stays ignored.
    bool ignored = signal(SIGINT, on_interrupt) == SIG_IGN;
    if (ignored) signal(SIGINT, SIG_IGN);
    bool more = h == nullptr || held_out_report(t, *h, true);
    while (more) {
        if (h != nullptr && o.updates_per_report == 0) t.report_at = t.epochs + t.opt->report;
        // A call after a held-out report opens with the error of the report it stopped at.
        if (t.net->learn(t.opt->error, o, state) == LEARN_CONVERGED) t.stop = CONVERGED;
        t.error = state.error;
        more = t.stop == HELD_OUT_REPORT && o.updates_per_report == 0 && held_out_report(t, *h, false);
    }
    // Weights that end training otherwise may still be the best.
    if (h != nullptr && t.stop != HELD_OUT_REPORT && t.stop != NOT_A_NUMBER) held_out_report(t, *h, false);
    signal(SIGINT, ignored ? SIG_IGN : SIG_DFL);
    t.progress->finish();
}

void print_outcome(const run_state& t, const held_out_samples* h) {
    const options& o = *t.opt;
    switch (t.stop) {
    case CONVERGED:
        std::printf("converged after %lu epochs: largest error %f, at most %f\n", t.epochs, (double)t.error,
                    (double)o.error);
        break;
    case CAPPED:
        std::printf("stopped at the cap of %lu epochs: largest error %f\n", t.epochs, (double)t.error);
        break;
    case INTERRUPTED:
        std::printf("interrupted after %lu epochs: largest error %f\n", t.epochs, (double)t.error);
        break;
    case HELD_OUT_REPORT:
        // Reports after batches fall within the epoch they count, the one begun.
        std::printf(o.report_batches > 0 ? "stopped in epoch %lu: the held-out %s has not improved for %lu reports\n"
                                         : "stopped after %lu epochs: the held-out %s has not improved for %lu reports\n",
                    t.epochs, h->measure.what(), o.patience);
        break;
    case NOT_A_NUMBER:
        break;
    }
    if (h == nullptr) return;
    if (o.patience > 0)
        std::printf("held-out %s: %s at epoch %lu, the best, saved\n", h->measure.what(), h->best.text.c_str(),
                    h->best_epoch);
    else
        std::printf("held-out %s: %s at the end; the best %s at epoch %lu\n", h->measure.what(), h->last.text.c_str(),
                    h->best.brief.c_str(), h->best_epoch);
}

// Closes the log; false when it could not be written to its end, which a line has said.
bool close_log(run_state& t) {
    if (t.log_failed) return false;
    if (t.log == nullptr) return true;
    bool failed = std::fflush(t.log) != 0 || std::ferror(t.log) != 0;
    int error = errno;
    if (std::fclose(t.log) != 0 || failed) {
        std::fprintf(stderr, "qvr-train: %s: cannot write the log: %s\n", t.log_path, std::strerror(error));
        return false;
    }
    return true;
}

// Samples of another file for a network of NET's sizes.
void load_samples(net_c& samples, const std::string& path, const net_c& net, const std::string& net_path) {
    load(samples, path);
    if (samples.n_in != net.n_in || samples.n_out != net.n_out)
        throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(),
                                            samples.n_in, samples.n_out, net_path.c_str(), net.n_in, net.n_out));
    if (samples.n_sample == 0) throw tool::data_error(tool::format("%s: no held-out samples to measure", path.c_str()));
}

// The test file's score on the weights saved, when early stopping measured another.
void print_test(const net_c& net, const net_c& test, const held_out_measure& measure) {
    std::printf("test %s: %s of the weights saved\n", measure.what(), measure.score(net, test).text.c_str());
}

// The encoding of NET's columns that is read: --encoding, or else the one beside NET
// where there is one; "" for none.
std::string encoding_read(const options& o) {
    if (!o.encoding.empty()) return o.encoding;
    std::string beside = data::encoding_beside(o.net);
    struct stat st;
    return stat(beside.c_str(), &st) == 0 ? beside : "";
}

// The encoding of NET's columns, or null without one. One given must fit NET, and so
// must one beside NET that says the network is a regression's; one beside NET of
// other sizes is not NET's and names no classes.
const data::encoding* encoding_of(const options& o, const net_c& net, data::encoding& e) {
    std::string path = encoding_read(o);
    if (path.empty()) return nullptr;
    e = data::encoding::load(path);
    bool fits = e.n_inputs() == net.n_in && e.n_outputs() == net.n_out;
    if (fits) return &e;
    if (o.encoding.empty() && !e.regression) return nullptr;
    throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(),
                                        e.n_inputs(), e.n_outputs(), o.net.c_str(), net.n_in, net.n_out));
}

// Every file written is checked before training, so that none fails after it: -o may
// be NET itself (the default), the log none of the files read or saved.
void check_outputs(const options& o) {
    std::vector<tool::input_file> inputs = {
        {"the --validation file", o.validation}, {"the --test file", o.test}, {"the encoding file", encoding_read(o)}};
    tool::check_output("-o", o.out, tool::REPLACED, inputs);
    if (o.log.empty()) return;
    inputs.push_back({"the network file", o.net});
    inputs.push_back({"the -o file", o.out});
    tool::check_output("--log", o.log, tool::WRITTEN, inputs);
}

// Weights that are not finite are no network: nothing is saved.
void refuse_diverged(const net_c& net, const options& o, unsigned long epochs) {
    for (float w : weights_of(net))
        if (!std::isfinite(w))
            throw tool::data_error(tool::format("%s: diverged after %lu epochs: a bias or weight is not a finite "
                                                "number; nothing saved", o.net.c_str(), epochs));
}

// The lines that warn of a network no better than where it started or than a rule
// that knows nothing of the inputs.
void note_held_out(const held_out_samples& h, const options& o, const net_c& net, const data::encoding* encoding) {
    std::fflush(stdout);
    const held_out_measure& m = h.measure;
    if (o.patience > 0 && !h.past_start)
        std::fprintf(stderr, "qvr-train: no held-out report after epoch 0 did better by the %s%s; the network saved "
                             "is the one training started from\n",
                     m.what(), m.regression() ? "" : " or by the mean error");
    const held_out_score& saved = o.patience > 0 ? h.best : h.last;
    held_out_score baseline = m.baseline(net, h.net);
    if (!held_out_measure::no_better(saved, baseline)) return;
    std::string rule;
    if (m.regression()) {
        rule = tool::mean_rule(encoding->columns[encoding->target_column()].mean);
    } else {
        unsigned long c = majority_class(net.sample_out, net.n_sample, net.n_out);
        bool named = encoding != nullptr && c < encoding->classes.size();
        rule = tool::majority_rule(named ? encoding->classes[c] : std::to_string(c));
    }
    tool::note_no_better("qvr-train", "the network saved", "the held-out samples", rule,
                         std::string(m.what()) + " " + baseline.text, !m.regression() && !m.balanced());
}

void save(const net_c& net, const std::string& path) {
    file_error why;
    if (net.save_net(path.c_str(), why) != 0)
        throw tool::data_error(tool::format("%s: %s", path.c_str(), file_error_text(why).c_str()));
}

int train_network(const options& o) {
    check_outputs(o);
    net_c net;
    // The pushes draw what they draw in the shell after `load NET`, whose source has
    // moved on by a draw for every bias and weight built.
    rand16_c random;
    random.skip(load(net, o.net));
    for (unsigned long p = 0; p < o.pushes; p++) net.push(random);
    // Without samples every epoch's error is 0, which the training loop takes for
    // convergence before any report could say so.
    if (net.n_sample == 0) throw tool::data_error(tool::format("%s: no samples to train on", o.net.c_str()));
    // Early stopping measures the validation file where there is one, else the test file.
    const std::string& measured = o.validation.empty() ? o.test : o.validation;
    data::encoding encoding;
    held_out_samples held_out;
    const data::encoding* columns = encoding_of(o, net, encoding);
    const data::encoding* regression = columns != nullptr && columns->regression ? columns : nullptr;
    // Class weights need classes; a regression's one output has none.
    if (regression != nullptr && o.training.balance)
        throw tool::data_error(tool::format("%s: --balance weighs classes, and the network is a regression's (%s)",
                                            o.net.c_str(), encoding_read(o).c_str()));
    held_out.measure = held_out_measure(regression, o.training.balance);
    if (!measured.empty()) load_samples(held_out.net, measured, net, o.net);
    net_c test;
    bool test_apart = !o.validation.empty() && !o.test.empty();
    if (test_apart) load_samples(test, o.test, net, o.net);
    std::FILE* log = nullptr;
    if (!o.log.empty() && (log = std::fopen(o.log.c_str(), "w")) == nullptr)
        throw tool::data_error(tool::format("%s: cannot create the log", o.log.c_str()));
    tool::progress_line progress(stdout);
    run_state t;
    t.opt = &o;
    t.net = &net;
    t.random = &random;
    t.log = log;
    t.log_path = o.log.c_str();
    t.progress = &progress;
    held_out_samples* h = measured.empty() ? nullptr : &held_out;
    train(t, h);
    // The epoch whose weights are saved, where held-out reports make it another than the last.
    if (t.log != nullptr && h != nullptr && t.stop != NOT_A_NUMBER)
        std::fprintf(t.log, "\nKept: epoch %lu\n", o.patience > 0 ? held_out.best_epoch : t.epochs);
    bool log_written = close_log(t);
    if (t.stop == NOT_A_NUMBER)
        throw tool::data_error(tool::format("%s: the error is not a number after %lu epochs; nothing saved",
                                            o.net.c_str(), t.epochs));
    refuse_diverged(net, o, t.epochs);
    print_outcome(t, h);
    if (h != nullptr && o.patience > 0) set_weights(net, held_out.best_weights);
    refuse_diverged(net, o, t.epochs);
    if (test_apart) print_test(net, test, held_out.measure);
    if (h != nullptr) note_held_out(held_out, o, net, columns);
    save(net, o.out);
    return log_written ? tool::STATUS_OK : tool::STATUS_BAD_DATA;
}

// ---------------------------------------------------------------- ensembles

// The trainings of --seeds: network k (from 1) is saved as OUT-k.net, OUT without
// its extension, and starts k - 1 pushes on from NET's weights, with the shuffle's
// seed k - 1 on.
std::vector<options> seed_runs(const options& o) {
    std::string base = without_extension(o.out);
    std::vector<options> runs;
    for (unsigned long k = 1; k <= o.seeds; k++) {
        runs.push_back(o);
        runs.back().out = base + "-" + std::to_string(k) + ".net";
        runs.back().pushes = k - 1;
        runs.back().training.seed = o.training.seed + (k - 1);
    }
    return runs;
}

// The ensemble's score on the held-out samples, as each network's was measured.
void print_ensemble_score(const options& o, const std::string& measured, const char* what) {
    ensemble model = load_ensemble(o.out);
    data::encoding encoding;
    const data::encoding* columns = encoding_of(o, model.first(), encoding);
    held_out_measure measure(columns != nullptr && columns->regression ? columns : nullptr, o.training.balance);
    net_c samples;
    load_samples(samples, measured, model.first(), o.net);
    std::vector<float> out(samples.n_sample * model.n_out());
    ensemble_pass(model).run(samples.sample_in, samples.n_sample, out.data());
    std::printf("the ensemble's %s %s: %s\n", what, measure.what(),
                measure.score_of_outputs(out.data(), samples).text.c_str());
}

// --seeds K: the K trainings one after another, then the ensemble file that lists
// them. Ctrl-C stops the one in progress, which is saved, and the ensemble lists
// those trained so far.
int train_seeds(const options& o) {
    std::vector<options> runs = seed_runs(o);
    std::vector<tool::input_file> inputs = {{"the network file", o.net},
                                            {"the --validation file", o.validation},
                                            {"the --test file", o.test},
                                            {"the encoding file", encoding_read(o)}};
    for (const options& r : runs) {
        check_outputs(r);
        inputs.push_back({"the network file " + r.out, r.out});
    }
    tool::check_output("-o", o.out, tool::REPLACED, inputs);
    std::vector<std::string> names;
    int status = tool::STATUS_OK;
    for (const options& r : runs) {
        std::printf("network %zu of %zu, %s:\n", names.size() + 1, runs.size(), r.out.c_str());
        if (train_network(r) != tool::STATUS_OK) status = tool::STATUS_BAD_DATA;
        names.push_back(r.out.substr(r.out.find_last_of('/') + 1));
        if (interrupted) break;
    }
    save_ensemble(o.out, names);
    std::printf("the ensemble of %zu networks: %s\n", names.size(), o.out.c_str());
    if (!o.validation.empty()) print_ensemble_score(o, o.validation, "held-out");
    if (!o.test.empty()) print_ensemble_score(o, o.test, "test");
    return status;
}

int train_main(tool::command_line& words) {
    options o = read_options(words);
    if (is_ensemble_file(o.net))
        throw tool::data_error(o.net + ": an ensemble; qvr-train trains a network file, such as one of its networks");
    return o.seeds > 0 ? train_seeds(o) : train_network(o);
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IDENTITY, argc, argv, train_main); }
