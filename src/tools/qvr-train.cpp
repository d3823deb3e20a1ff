// qvr-train: trains a network file by the shell's `learn` (or with minibatches, Adam,
// cross-entropy, class weights, weight decay and a schedule of the step, by the options), with the same engine,
// settings, pushes and log, until the error limit, an epoch cap, early stopping on
// validation samples or Ctrl-C, and saves the result; test samples apart from those
// are measured once at the end. It trains through the C library alone (qvr.h), as a
// program of a user's would.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library_handles.h"
#include "qvr.h"
#include "baseline_note.h"
#include "output_paths.h"
#include "progress_line.h"
#include "tool_cli.h"
#include "train_option_names.h"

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
    qvr_train_options training;  // all but the callbacks, the log and the held-out samples
    bool step_given = false, alpha_given = false;
    tool::schedule_choice schedule;
    unsigned long seeds = 0;   // 0: one network, no ensemble
    unsigned long pushes = 0;  // the pushes before training: an ensemble's network starts from new weights
    options() {
        qvr_train_defaults(&training);
        training.border = QVR_START_BORDER;
        training.check = QVR_START_CHECK;
    }
};

// ---------------------------------------------------------------- the library's handles

using tool::encoding_handle;
using tool::net_handle;

// The detail of the last failure of this thread: the file and what is wrong there.
std::string failure() { return qvr_error_detail(nullptr); }

struct sizes {
    unsigned long inputs = 0, hidden = 0, outputs = 0, samples = 0;
};

sizes sizes_of(const qvr_net* net) {
    sizes s;
    qvr_sizes(net, &s.inputs, &s.hidden, &s.outputs, &s.samples);
    return s;
}

// `path` loaded, a layer of 0 neurons too, as the shell loads it; data_error naming
// the file when it cannot be.
net_handle load(const std::string& path) {
    qvr_net* net = nullptr;
    if (qvr_load_empty_layers(path.c_str(), &net) != QVR_OK) throw tool::data_error(failure());
    return net_handle(net);
}

// Samples of another file for a network of these sizes.
net_handle load_samples(const std::string& path, const sizes& net, const std::string& net_path) {
    net_handle samples = load(path);
    sizes s = sizes_of(samples.get());
    if (s.inputs != net.inputs || s.outputs != net.outputs)
        throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(),
                                            s.inputs, s.outputs, net_path.c_str(), net.inputs, net.outputs));
    if (s.samples == 0) throw tool::data_error(tool::format("%s: no held-out samples to measure", path.c_str()));
    return samples;
}

// The encoding file beside NET, as the import names it.
std::string encoding_beside(const std::string& net_path) {
    std::vector<char> path(qvr_encoding_path_beside(net_path.c_str(), nullptr, 0) + 1);
    qvr_encoding_path_beside(net_path.c_str(), path.data(), path.size());
    return path.data();
}

// The encoding of NET's columns that is read: `given` (--encoding), or else the one
// beside NET where there is one; "" for none.
std::string encoding_read(const std::string& given, const std::string& net_path) {
    if (!given.empty()) return given;
    std::string beside = encoding_beside(net_path);
    struct stat st;
    return stat(beside.c_str(), &st) == 0 ? beside : "";
}

// The encoding of NET's columns, or null without one. One given must fit NET, and so
// must one beside NET that says the network is a regression's; one beside NET of
// other sizes is not NET's and names no classes.
encoding_handle encoding_of(const std::string& given, const std::string& net_path, const sizes& net) {
    std::string path = encoding_read(given, net_path);
    if (path.empty()) return nullptr;
    qvr_encoding* read = nullptr;
    int code = qvr_encoding_load(path.c_str(), &read);
    if (code == QVR_ERR_SYSTEM)
        throw tool::data_error(tool::format("%s: cannot be read: %s", path.c_str(), std::strerror(errno)));
    if (code != QVR_OK) throw tool::data_error(failure());
    encoding_handle e(read);
    unsigned long inputs = 0, outputs = 0;
    qvr_encoding_sizes(e.get(), nullptr, &inputs, &outputs, nullptr);
    if (inputs == net.inputs && outputs == net.outputs) return e;
    if (given.empty() && !qvr_encoding_is_regression(e.get())) return nullptr;
    throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(), inputs,
                                        outputs, net_path.c_str(), net.inputs, net.outputs));
}

// The encoding that measures held-out samples: a regression's.
const qvr_encoding* regression_of(const encoding_handle& e) {
    return e != nullptr && qvr_encoding_is_regression(e.get()) ? e.get() : nullptr;
}

void save(const qvr_net* net, const std::string& path) {
    if (qvr_save(net, path.c_str()) != QVR_OK) throw tool::data_error(failure());
}

// ---------------------------------------------------------------- options

// `path` without the extension of its file name, as the import's files are named
// after one another (the encoding beside it).
std::string without_extension(const std::string& path) {
    std::string encoding = encoding_beside(path);
    return encoding.substr(0, encoding.size() - std::string(".encoding").size());
}

options read_options(tool::command_line& words) {
    options o;
    qvr_train_options& t = o.training;
    while (words.next()) {
        if (words.is("-o")) o.out = words.path();
        else if (words.is("--step")) t.step = words.real(1e-30f, 1e30f), o.step_given = true;
        else if (words.is("--alpha")) t.alpha = words.real(1e-30f, 1e30f), o.alpha_given = true;
        else if (words.is("--batch")) t.batch = words.count(1, LONG_MAX);
        else if (words.is("--seed")) t.seed = words.count(0, LONG_MAX);
        else if (words.is("--optimizer")) t.optimizer = tool::optimizer_named(words.value());
        else if (words.is("--loss")) t.loss = tool::loss_named(words.value());
        else if (words.is("--balance")) t.balance = 1;
        else if (words.is("--decay")) t.decay = words.real(0, 1e30f);
        else if (words.is("--schedule")) o.schedule.kind = tool::schedule_named(words.value());
        else if (words.is("--drop-every")) o.schedule.drop_every = words.count(1, LONG_MAX);
        else if (words.is("--drop")) o.schedule.drop = words.real(1e-30f, 1), o.schedule.drop_given = true;
        else if (words.is("--error")) t.error = words.real(1e-30f, 1e30f);
        else if (words.is("--epochs")) t.epochs = words.count(1, LONG_MAX);
        else if (words.is("--test")) o.test = words.value();
        else if (words.is("--validation")) o.validation = words.value();
        else if (words.is("--patience")) t.patience = words.count(1, LONG_MAX);
        else if (words.is("--report")) t.report = words.count(1, LONG_MAX);
        else if (words.is("--report-batches")) t.report_batches = words.count(1, LONG_MAX);
        else if (words.is("--border")) t.border = words.real(1e-30f, 1e30f);
        else if (words.is("--check")) t.check = words.count(0, INT_MAX);
        else if (words.is("--log")) o.log = words.path();
        else if (words.is("--encoding")) o.encoding = words.path();
        else if (words.is("--seeds")) o.seeds = words.count(1, 1000);
        else if (words.is_operand() && o.net.empty()) o.net = words.word();
        else words.unknown();
    }
    if (o.net.empty()) throw tool::usage_error("no network file given");
    if (t.patience > 0 && o.test.empty() && o.validation.empty())
        throw tool::usage_error("--patience needs --validation or --test");
    if (t.report_batches > 0 && o.test.empty() && o.validation.empty())
        throw tool::usage_error("--report-batches needs --validation or --test");
    bool adam = t.optimizer == QVR_ADAM;
    if (adam && o.alpha_given) throw tool::usage_error("--alpha goes with --optimizer momentum, not adam");
    if (adam && !o.step_given) t.step = ADAM_START_STEP;
    tool::set_schedule(o.schedule, t.epochs, t);
    if (o.seeds > 0 && !o.log.empty())
        throw tool::usage_error("--log writes the log of one network, and --seeds trains several");
    if (o.seeds > 0 && o.out.empty()) o.out = without_extension(o.net) + ".ensemble";
    if (o.out.empty()) o.out = o.net;
    return o;
}

// ---------------------------------------------------------------- Ctrl-C and the progress line

volatile sig_atomic_t interrupted = 0;

// The first Ctrl-C asks to stop; a second one ends the program as usual.
void on_interrupt(int) {
    interrupted = 1;
    signal(SIGINT, SIG_DFL);
}

// What the tool shows and keeps of a training beside it: the progress line, and the
// log's path and failure.
struct watch {
    const qvr_train_options* options;
    const qvr_training* training = nullptr;
    tool::progress_line* progress;
    const char* log_path;
    bool log_failed = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::string progress_text(const watch& w, unsigned long epochs, float error) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.start).count();
    double rate = seconds > 0 ? epochs / seconds : 0;
    // Six significant digits: a small error still shows each step of its progress.
    std::string text = tool::format("epoch %lu  error %#.6g", epochs, (double)error);
    qvr_held_out h;
    if (qvr_training_held_out(w.training, &h) == QVR_OK && h.reports > 0) text += std::string("  held-out ") + h.last.brief;
    if (rate > 0) text += tool::format("  %.0f epochs/s", rate);
    unsigned long cap = w.options->epochs;
    if (cap > 0 && rate > 0) text += tool::format("  %.0f s left", (cap - epochs) / rate);
    return text;
}

// Ctrl-C stops training; otherwise the progress line shows the epoch when it is due.
int on_epoch(void* context, unsigned long epochs, float error) {
    if (interrupted) return 0;
    watch& w = *static_cast<watch*>(context);
    if (w.progress->due()) w.progress->show(progress_text(w, epochs, error));
    return 1;
}

// A log that can no longer be written (a full disk) ends there, and training goes on:
// the network is worth more than the rest of its log. One line says so at once.
void on_log_failed(void* context, unsigned long epochs, int error) {
    watch& w = *static_cast<watch*>(context);
    w.log_failed = true;
    w.progress->finish();
    std::fflush(stdout);
    std::fprintf(stderr, "qvr-train: %s: cannot write the log: %s; it ends in epoch %lu, and training goes on\n",
                 w.log_path, std::strerror(error), epochs + 1);
}

// Trains with Ctrl-C caught: a Ctrl-C that the caller ignores (a background job of a
// script) stays ignored.
int train_catching_ctrl_c(qvr_training* t, watch& w, unsigned long& epochs, float& error) {
    bool ignored = signal(SIGINT, on_interrupt) == SIG_IGN;
    if (ignored) signal(SIGINT, SIG_IGN);
    int code = qvr_training_run(t, 0, &epochs, &error);
    signal(SIGINT, ignored ? SIG_IGN : SIG_DFL);
    w.progress->finish();
    return code;
}

// ---------------------------------------------------------------- one network

// How a training ended, with its held-out reports where there are any.
struct outcome {
    int code;
    unsigned long epochs;
    float error;
    bool held_out;
    qvr_held_out h;
    bool best_finite;  // whether the best weights, where early stopping keeps them, are a network
};

void print_outcome(const options& o, const outcome& r) {
    const qvr_train_options& t = o.training;
    switch (r.code) {
    case QVR_OK:
        std::printf("converged after %lu epochs: largest error %f, at most %f\n", r.epochs, (double)r.error,
                    (double)t.error);
        break;
    case QVR_ERR_EPOCH_CAP:
        std::printf("stopped at the cap of %lu epochs: largest error %f\n", r.epochs, (double)r.error);
        break;
    case QVR_ERR_STOPPED:
        std::printf("interrupted after %lu epochs: largest error %f\n", r.epochs, (double)r.error);
        break;
    case QVR_ERR_PATIENCE:
        // Reports after batches fall within the epoch they count, the one begun.
        std::printf(t.report_batches > 0 ? "stopped in epoch %lu: the held-out %s has not improved for %lu reports\n"
                                         : "stopped after %lu epochs: the held-out %s has not improved for %lu reports\n",
                    r.epochs, r.h.best.measure, t.patience);
        break;
    }
    if (!r.held_out) return;
    if (t.patience > 0)
        std::printf("held-out %s: %s at epoch %lu, the best, saved\n", r.h.best.measure, r.h.best.text, r.h.best_epoch);
    else
        std::printf("held-out %s: %s at the end; the best %s at epoch %lu\n", r.h.last.measure, r.h.last.text,
                    r.h.best.brief, r.h.best_epoch);
}

// Closes the log; false when it could not be written to its end, which a line has said.
bool close_log(std::FILE* log, const watch& w) {
    if (log == nullptr) return true;
    if (w.log_failed) {
        std::fclose(log);
        return false;
    }
    bool failed = std::fflush(log) != 0 || std::ferror(log) != 0;
    int error = errno;
    if (std::fclose(log) != 0 || failed) {
        std::fprintf(stderr, "qvr-train: %s: cannot write the log: %s\n", w.log_path, std::strerror(error));
        return false;
    }
    return true;
}

// Every file written is checked before training, so that none fails after it: -o may
// be NET itself (the default), the log none of the files read or saved.
void check_outputs(const options& o) {
    std::vector<tool::input_file> inputs = {
        {"the --validation file", o.validation}, {"the --test file", o.test}, {"the encoding file", encoding_read(o.encoding, o.net)}};
    tool::check_output("-o", o.out, tool::REPLACED, inputs);
    if (o.log.empty()) return;
    inputs.push_back({"the network file", o.net});
    inputs.push_back({"the -o file", o.out});
    tool::check_output("--log", o.log, tool::WRITTEN, inputs);
}

// Weights that are not finite are no network: nothing is saved.
[[noreturn]] void diverged(const options& o, unsigned long epochs) {
    throw tool::data_error(tool::format("%s: diverged after %lu epochs: a bias or weight is not a finite "
                                        "number; nothing saved", o.net.c_str(), epochs));
}

// The lines that warn of a network no better than where it started or than a rule
// that knows nothing of the inputs.
void note_held_out(const outcome& r, const options& o, const qvr_net* net, const qvr_net* held_out,
                   const encoding_handle& columns) {
    std::fflush(stdout);
    const qvr_encoding* regression = regression_of(columns);
    if (o.training.patience > 0 && !r.h.past_start)
        std::fprintf(stderr, "qvr-train: no held-out report after epoch 0 did better by the %s%s; the network saved "
                             "is the one training started from\n",
                     r.h.best.measure, regression != nullptr ? "" : " or by the mean error");
    const qvr_score& saved = o.training.patience > 0 ? r.h.best : r.h.last;
    qvr_score baseline;
    double answer = 0;
    qvr_score_baseline(net, held_out, regression, o.training.balance, &baseline, &answer);
    if (qvr_score_higher(&saved, &baseline) > 0) return;
    std::string rule;
    if (regression != nullptr) {
        rule = tool::mean_rule(answer);
    } else {
        unsigned long c = (unsigned long)answer, classes = 0;
        if (columns != nullptr) qvr_encoding_sizes(columns.get(), nullptr, nullptr, nullptr, &classes);
        rule = tool::majority_rule(c < classes ? qvr_encoding_class(columns.get(), c) : std::to_string(c));
    }
    tool::note_no_better("qvr-train", "the network saved", "the held-out samples", rule,
                         std::string(baseline.measure) + " " + baseline.text, regression == nullptr && !o.training.balance);
}

// The training itself: its options with the held-out samples, the log and the
// callbacks, and what it ended with.
outcome train(const options& o, qvr_net* net, const qvr_net* held_out, const qvr_encoding* regression,
              std::FILE* log, watch& w) {
    qvr_train_options t = o.training;
    t.validation = held_out;
    t.encoding = regression;
    t.log = log;
    t.log_failed = on_log_failed;
    t.progress = on_epoch;
    t.context = &w;
    w.options = &t;
    qvr_training* made = nullptr;
    if (qvr_training_create(net, &t, &made) != QVR_OK) throw tool::data_error(o.net + ": " + qvr_error_detail(net));
    tool::training_handle training(made);
    w.training = made;
    outcome r{};
    r.code = train_catching_ctrl_c(made, w, r.epochs, r.error);
    r.held_out = held_out != nullptr;
    if (r.held_out) qvr_training_held_out(made, &r.h);
    // The best weights, where early stopping keeps them; those not finite are no network.
    r.best_finite = r.code == QVR_ERR_DIVERGED || !r.held_out || t.patience == 0 || qvr_training_keep_best(made) == QVR_OK;
    return r;
}

int train_network(const options& o) {
    check_outputs(o);
    // The pushes draw what they draw in the shell after `load NET`.
    net_handle net = load(o.net);
    for (unsigned long p = 0; p < o.pushes; p++) qvr_push(net.get());
    sizes s = sizes_of(net.get());
    // Without samples every epoch's error is 0, which the training loop takes for
    // convergence before any report could say so.
    if (s.samples == 0) throw tool::data_error(tool::format("%s: no samples to train on", o.net.c_str()));
    // Early stopping measures the validation file where there is one, else the test file.
    const std::string& measured = o.validation.empty() ? o.test : o.validation;
    encoding_handle columns = encoding_of(o.encoding, o.net, s);
    const qvr_encoding* regression = regression_of(columns);
    // Class weights need classes; a regression's one output has none.
    if (regression != nullptr && o.training.balance)
        throw tool::data_error(tool::format("%s: --balance weighs classes, and the network is a regression's (%s)",
                                            o.net.c_str(), encoding_read(o.encoding, o.net).c_str()));
    net_handle held_out, test;
    if (!measured.empty()) held_out = load_samples(measured, s, o.net);
    bool test_apart = !o.validation.empty() && !o.test.empty();
    if (test_apart) test = load_samples(o.test, s, o.net);
    std::FILE* log = nullptr;
    if (!o.log.empty() && (log = std::fopen(o.log.c_str(), "w")) == nullptr)
        throw tool::data_error(tool::format("%s: cannot create the log", o.log.c_str()));
    tool::progress_line progress(stdout);
    watch w;
    w.progress = &progress;
    w.log_path = o.log.c_str();
    outcome r = train(o, net.get(), held_out.get(), regression, log, w);
    bool log_written = close_log(log, w);
    if (r.code == QVR_ERR_DIVERGED && std::isnan(r.error))
        throw tool::data_error(tool::format("%s: the error is not a number after %lu epochs; nothing saved",
                                            o.net.c_str(), r.epochs));
    if (r.code == QVR_ERR_DIVERGED) diverged(o, r.epochs);
    print_outcome(o, r);
    if (!r.best_finite) diverged(o, r.epochs);
    if (test_apart) {
        qvr_score score;
        qvr_score_samples(net.get(), test.get(), regression, o.training.balance, &score);
        std::printf("test %s: %s of the weights saved\n", score.measure, score.text);
    }
    if (r.held_out) note_held_out(r, o, net.get(), held_out.get(), columns);
    save(net.get(), o.out);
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
    // The model runs without an encoding: NET's, as each network's training read it,
    // measures the outputs.
    qvr_model* loaded = nullptr;
    if (qvr_model_load(o.out.c_str(), &loaded) != QVR_OK) throw tool::data_error(failure());
    tool::model_handle model(loaded);
    sizes s;
    qvr_model_sizes(loaded, &s.inputs, &s.outputs, nullptr);
    encoding_handle columns = encoding_of(o.encoding, o.net, s);
    net_handle samples = load_samples(measured, s, o.net);
    unsigned long count = sizes_of(samples.get()).samples;
    const float* inputs = nullptr;
    qvr_samples(samples.get(), &inputs, nullptr);
    std::vector<float> out(count * s.outputs);
    if (qvr_model_run(loaded, count, inputs, out.data()) != QVR_OK) throw tool::data_error(failure());
    qvr_score score;
    qvr_score_outputs(out.data(), samples.get(), regression_of(columns), o.training.balance, &score);
    std::printf("the ensemble's %s %s: %s\n", what, score.measure, score.text);
}

// --seeds K: the K trainings one after another, then the ensemble file that lists
// them. Ctrl-C stops the one in progress, which is saved, and the ensemble lists
// those trained so far.
int train_seeds(const options& o) {
    std::vector<options> runs = seed_runs(o);
    std::vector<tool::input_file> inputs = {{"the network file", o.net},
                                            {"the --validation file", o.validation},
                                            {"the --test file", o.test},
                                            {"the encoding file", encoding_read(o.encoding, o.net)}};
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
    std::vector<const char*> listed;
    for (const std::string& n : names) listed.push_back(n.c_str());
    if (qvr_save_ensemble(o.out.c_str(), listed.data(), listed.size()) != QVR_OK) throw tool::data_error(failure());
    std::printf("the ensemble of %zu networks: %s\n", names.size(), o.out.c_str());
    if (!o.validation.empty()) print_ensemble_score(o, o.validation, "held-out");
    if (!o.test.empty()) print_ensemble_score(o, o.test, "test");
    return status;
}

int train_main(tool::command_line& words) {
    options o = read_options(words);
    if (qvr_is_ensemble_file(o.net.c_str()))
        throw tool::data_error(o.net + ": an ensemble; qvr-train trains a network file, such as one of its networks");
    return o.seeds > 0 ? train_seeds(o) : train_network(o);
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IDENTITY, argc, argv, train_main); }
