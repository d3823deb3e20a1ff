// qvr-train: trains a network file by the shell's `learn` (or with minibatches, Adam,
// cross-entropy, class weights, weight decay and a schedule of the step, by the options), with the same engine,
// settings, pushes and log, until the error limit, an epoch cap, early stopping on
// validation samples or Ctrl-C, and saves the result; test samples apart from those
// are measured once at the end.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/encoding.h"
#include "core/ensemble.h"
#include "core/evaluation.h"
#include "baseline_note.h"
#include "api/held_out_training.h"
#include "core/net.h"
#include "output_paths.h"
#include "progress_line.h"
#include "tool_cli.h"
#include "train_option_names.h"
#include "training_files.h"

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

struct options : tool::run_settings {
    std::string net, out, test, validation, log, encoding;
    float step = START_STP, alpha = START_ALP;
    bool step_given = false, alpha_given = false;
    tool::schedule_choice schedule;
    unsigned long seeds = 0;   // 0: one network, no ensemble
    unsigned long pushes = 0;  // the pushes before training: an ensemble's network starts from new weights
};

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
        else if (words.is("--optimizer")) o.training.optimizer = tool::optimizer_named(words.value());
        else if (words.is("--loss")) o.training.loss = tool::loss_named(words.value());
        else if (words.is("--balance")) o.training.balance = true;
        else if (words.is("--decay")) o.training.decay = words.real(0, 1e30f);
        else if (words.is("--schedule")) o.schedule.kind = tool::schedule_named(words.value());
        else if (words.is("--drop-every")) o.schedule.drop_every = words.count(1, LONG_MAX);
        else if (words.is("--drop")) o.schedule.drop = words.real(1e-30f, 1), o.schedule.drop_given = true;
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
    o.training.schedule = tool::schedule_of(o.schedule, o.epochs);
    o.training.step = o.step;
    o.training.alpha = o.alpha;
    if (o.seeds > 0 && !o.log.empty())
        throw tool::usage_error("--log writes the log of one network, and --seeds trains several");
    if (o.seeds > 0 && o.out.empty()) o.out = without_extension(o.net) + ".ensemble";
    if (o.out.empty()) o.out = o.net;
    return o;
}

// ---------------------------------------------------------------- Ctrl-C

volatile sig_atomic_t interrupted = 0;

// The first Ctrl-C asks to stop; a second one ends the program as usual.
void on_interrupt(int) {
    interrupted = 1;
    signal(SIGINT, SIG_DFL);
}

// What the tool shows and keeps of a run beside the training: the progress line, and
// the log's path and failure.
struct watch {
    tool::progress_line* progress;
    const char* log_path;
    bool log_failed = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::string progress_text(const watch& w, const tool::run_state& t) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.start).count();
    double rate = seconds > 0 ? t.epochs / seconds : 0;
    // Six significant digits: a small error still shows each step of its progress.
    std::string text = tool::format("epoch %lu  error %#.6g", t.epochs, (double)t.error);
    if (!t.held_out.empty()) text += "  held-out " + t.held_out;
    if (rate > 0) text += tool::format("  %.0f epochs/s", rate);
    if (t.opt->epochs > 0 && rate > 0) text += tool::format("  %.0f s left", (t.opt->epochs - t.epochs) / rate);
    return text;
}

// Ctrl-C stops training; otherwise the progress line shows the epoch when it is due.
int on_epoch(void* context, const tool::run_state& t) {
    if (interrupted) return 0;
    watch& w = *static_cast<watch*>(context);
    if (w.progress->due()) w.progress->show(progress_text(w, t));
    return 1;
}

// A log that can no longer be written (a full disk) ends there, and training goes on:
// the network is worth more than the rest of its log. One line says so at once.
void on_log_failed(void* context, const tool::run_state& t, int error) {
    watch& w = *static_cast<watch*>(context);
    w.log_failed = true;
    w.progress->finish();
    std::fflush(stdout);
    std::fprintf(stderr, "qvr-train: %s: cannot write the log: %s; it ends in epoch %lu, and training goes on\n",
                 w.log_path, std::strerror(error), t.epochs + 1);
}

// Trains with Ctrl-C caught: a Ctrl-C that the caller ignores (a background job of a
// script) stays ignored.
void train_catching_ctrl_c(tool::run_state& t, tool::held_out_samples* h, watch& w) {
    t.hooks.context = &w;
    t.hooks.epoch = on_epoch;
    t.hooks.log_failed = on_log_failed;
    bool ignored = signal(SIGINT, on_interrupt) == SIG_IGN;
    if (ignored) signal(SIGINT, SIG_IGN);
    tool::train(t, h);
    signal(SIGINT, ignored ? SIG_IGN : SIG_DFL);
    w.progress->finish();
}

void print_outcome(const tool::run_state& t, const tool::held_out_samples* h) {
    const tool::run_settings& o = *t.opt;
    switch (t.stop) {
    case tool::CONVERGED:
        std::printf("converged after %lu epochs: largest error %f, at most %f\n", t.epochs, (double)t.error,
                    (double)o.error);
        break;
    case tool::CAPPED:
        std::printf("stopped at the cap of %lu epochs: largest error %f\n", t.epochs, (double)t.error);
        break;
    case tool::INTERRUPTED:
        std::printf("interrupted after %lu epochs: largest error %f\n", t.epochs, (double)t.error);
        break;
    case tool::HELD_OUT_REPORT:
        // Reports after batches fall within the epoch they count, the one begun.
        std::printf(o.report_batches > 0 ? "stopped in epoch %lu: the held-out %s has not improved for %lu reports\n"
                                         : "stopped after %lu epochs: the held-out %s has not improved for %lu reports\n",
                    t.epochs, h->measure.what(), o.patience);
        break;
    case tool::NOT_A_NUMBER:
    case tool::RUN_ENDED:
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

// The test file's score on the weights saved, when early stopping measured another.
void print_test(const net_c& net, const net_c& test, const held_out_measure& measure) {
    std::printf("test %s: %s of the weights saved\n", measure.what(), measure.score(net, test).text.c_str());
}

// Every file written is checked before training, so that none fails after it: -o may
// be NET itself (the default), the log none of the files read or saved.
void check_outputs(const options& o) {
    std::vector<tool::input_file> inputs = {
        {"the --validation file", o.validation}, {"the --test file", o.test}, {"the encoding file", tool::encoding_read(o.encoding, o.net)}};
    tool::check_output("-o", o.out, tool::REPLACED, inputs);
    if (o.log.empty()) return;
    inputs.push_back({"the network file", o.net});
    inputs.push_back({"the -o file", o.out});
    tool::check_output("--log", o.log, tool::WRITTEN, inputs);
}

// Weights that are not finite are no network: nothing is saved.
void refuse_diverged(const net_c& net, const options& o, unsigned long epochs) {
    if (!tool::finite_weights(net))
        throw tool::data_error(tool::format("%s: diverged after %lu epochs: a bias or weight is not a finite "
                                            "number; nothing saved", o.net.c_str(), epochs));
}

// The lines that warn of a network no better than where it started or than a rule
// that knows nothing of the inputs.
void note_held_out(const tool::held_out_samples& h, const options& o, const net_c& net, const data::encoding* encoding) {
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

int train_network(const options& o) {
    check_outputs(o);
    net_c net;
    // The pushes draw what they draw in the shell after `load NET`, whose source has
    // moved on by a draw for every bias and weight built.
    rand16_c random;
    random.skip(tool::load(net, o.net));
    for (unsigned long p = 0; p < o.pushes; p++) net.push(random);
    // Without samples every epoch's error is 0, which the training loop takes for
    // convergence before any report could say so.
    if (net.n_sample == 0) throw tool::data_error(tool::format("%s: no samples to train on", o.net.c_str()));
    // Early stopping measures the validation file where there is one, else the test file.
    const std::string& measured = o.validation.empty() ? o.test : o.validation;
    data::encoding encoding;
    tool::held_out_samples held_out;
    const data::encoding* columns = tool::encoding_of(o.encoding, o.net, net, encoding);
    const data::encoding* regression = columns != nullptr && columns->regression ? columns : nullptr;
    // Class weights need classes; a regression's one output has none.
    if (regression != nullptr && o.training.balance)
        throw tool::data_error(tool::format("%s: --balance weighs classes, and the network is a regression's (%s)",
                                            o.net.c_str(), tool::encoding_read(o.encoding, o.net).c_str()));
    held_out.measure = held_out_measure(regression, o.training.balance);
    if (!measured.empty()) tool::load_samples(held_out.net, measured, net, o.net);
    net_c test;
    bool test_apart = !o.validation.empty() && !o.test.empty();
    if (test_apart) tool::load_samples(test, o.test, net, o.net);
    std::FILE* log = nullptr;
    if (!o.log.empty() && (log = std::fopen(o.log.c_str(), "w")) == nullptr)
        throw tool::data_error(tool::format("%s: cannot create the log", o.log.c_str()));
    tool::progress_line progress(stdout);
    tool::run_state t;
    t.opt = &o;
    t.net = &net;
    t.random = &random;
    t.log = log;
    watch w;
    w.progress = &progress;
    w.log_path = o.log.c_str();
    tool::held_out_samples* h = measured.empty() ? nullptr : &held_out;
    train_catching_ctrl_c(t, h, w);
    bool log_written = close_log(log, w);
    if (t.stop == tool::NOT_A_NUMBER)
        throw tool::data_error(tool::format("%s: the error is not a number after %lu epochs; nothing saved",
                                            o.net.c_str(), t.epochs));
    refuse_diverged(net, o, t.epochs);
    print_outcome(t, h);
    if (h != nullptr && o.patience > 0) tool::set_weights(net, held_out.best_weights);
    refuse_diverged(net, o, t.epochs);
    if (test_apart) print_test(net, test, held_out.measure);
    if (h != nullptr) note_held_out(held_out, o, net, columns);
    tool::save(net, o.out);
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
    const data::encoding* columns = tool::encoding_of(o.encoding, o.net, model.first(), encoding);
    held_out_measure measure(columns != nullptr && columns->regression ? columns : nullptr, o.training.balance);
    net_c samples;
    tool::load_samples(samples, measured, model.first(), o.net);
    std::vector<float> out(samples.n_sample * model.n_out());
    ensemble_pass(model).run(samples.sample_in, samples.n_sample, out.data());
    std::printf("the ensemble's %s %s: %s\n", what, measure.what(),
                measure.score_of_outputs(out.data(), model.n_out(), samples).text.c_str());
}

// --seeds K: the K trainings one after another, then the ensemble file that lists
// them. Ctrl-C stops the one in progress, which is saved, and the ensemble lists
// those trained so far.
int train_seeds(const options& o) {
    std::vector<options> runs = seed_runs(o);
    std::vector<tool::input_file> inputs = {{"the network file", o.net},
                                            {"the --validation file", o.validation},
                                            {"the --test file", o.test},
                                            {"the encoding file", tool::encoding_read(o.encoding, o.net)}};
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
