// qvr-select: model selection for the network file of an import. It trains a small
// list of candidates (hidden size, step, decay, batch) side by side, one a thread, each as
// qvr-train trains with early stopping, and keeps the best: on the validation rows,
// or where the training rows are few by cross-validation over them, after which the
// chosen candidate trains on all of them for the epochs the folds chose. The choice
// and the files depend only on the data, the options and the seed, never on the
// number of threads: every training has its own network and random source, and
// trains on its thread alone; the candidates rank as early stopping ranks reports
// (held_out_measure::compare), ties going to the earlier candidate.
#include <algorithm>
#include <climits>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "candidates.h"
#include "data/encoding.h"
#include "data/import_files.h"
#include "folds.h"
#include "api/held_out_training.h"
#include "core/ensemble.h"
#include "core/net.h"
#include "output_paths.h"
#include "progress_line.h"
#include "selection_budget.h"
#include "core/side_by_side.h"
#include "tool_cli.h"
#include "train_option_names.h"
#include "training_files.h"

namespace {

const char USAGE[] =
    "Usage: qvr-select NET [-o OUT] [--validation VALID.net] [--folds K] [--threads N] [--seed N]"
    " [--candidates N] [--ensemble K] [--keep-validation] [--hidden LIST] [--step LIST] [--decay LIST] [--batch LIST] [--optimizer momentum|adam]"
    " [--alpha A] [--loss squared|cross-entropy] [--balance] [--schedule constant|cosine|step [--drop-every K]"
    " [--drop F]] [--error E] [--epochs N] [--patience K] [--report N] [--budget M] [--encoding BASE.encoding]\n"
    "Train candidate networks for the import's training rows in NET side by side, keep the best\n"
    "and save them: the best, or the ensemble of the K best.\n"
    "\n"
    "  -o OUT          where to save the chosen network, or the ensemble file with its networks\n"
    "                  OUT-1.net ... OUT-K.net, OUT without its extension (default: NET itself,\n"
    "                  or for an ensemble NET with its extension made .ensemble)\n"
    "  --validation VALID.net\n"
    "                  the rows that score the candidates (default: BASE-valid.net beside\n"
    "                  BASE.net, where there is one with rows)\n"
    "  --folds K       score by K-fold cross-validation over NET's rows and VALID.net's instead,\n"
    "                  then train the chosen candidate on all of them; 0 scores on VALID.net\n"
    "                  (default: 5 where NET has at most 3000 rows or there is no VALID.net,\n"
    "                  else 0)\n"
    "  --keep-validation\n"
    "                  leave VALID.net's rows out of the folds, to measure the network saved\n"
    "  --threads N     candidates trained at once (default: every processor usable)\n"
    "  --seed N        seed of the draw of candidates and of every candidate's shuffle\n"
    "                  (default 1)\n"
    "  --candidates N  draw N points of the grid of the lists (default: every point)\n"
    "  --ensemble K    save the mean of the K best candidates, each trained as the chosen one\n"
    "                  is (default 5; 1 saves the chosen network alone)\n"
    "  --budget M      millions of weight updates the search may spend: the candidates are\n"
    "                  taken in rounds of 8 in the seed's order while it lasts, every training\n"
    "                  at most the epochs with which the first round takes half of it; 0 for\n"
    "                  none (default: by the training rows, 600 + 40 x their square root, up\n"
    "                  to 3000 rows at least 8 a row up to 6000, and none where --epochs is\n"
    "                  given)\n"
    "  --hidden LIST   hidden sizes, separated by commas (default 4,8,16,32, and 64 where the\n"
    "                  import's size is above 32)\n"
    "  --step LIST     steps, or with Adam rates (default 0.03,0.1)\n"
    "  --decay LIST    L2 weight decays, as qvr-train's --decay (default 0,0.001)\n"
    "  --batch LIST    samples per update (default 32,64,128); one above the rows is all\n"
    "                  of them, searched once\n"
    "  --optimizer O   adam (default) or momentum, with --alpha A (default 0.5)\n"
    "  --loss L        cross-entropy (default) or squared\n"
    "  --balance       weight the classes alike, and score by the balanced accuracy\n"
    "  --schedule S    the step over the epochs, as qvr-train's: constant (default), cosine\n"
    "                  over --epochs, or step with --drop-every K and --drop F (default 0.5);\n"
    "                  the chosen candidate's training on all the rows takes it over its epochs\n"
    "  --error E       stop a training once the largest sample error is at most E\n"
    "                  (default 0.1, for a regression 0.0001)\n"
    "  --epochs N      stop a training after N epochs at the latest (default 10000, or less\n"
    "                  by the budget)\n"
    "  --patience K    stop a training when its held-out score has not improved for K\n"
    "                  reports (default 10)\n"
    "  --report N      epochs between held-out reports (default: as qvr-import suggests)\n"
    "  --encoding BASE.encoding\n"
    "                  the columns' encoding, as qvr-train takes it (default: the one\n"
    "                  beside NET, where there is one)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "The report on standard output gives each candidate's score and epochs, the choice and\n"
    "what was saved; a candidate trains as qvr-train does with the same options on a network\n"
    "of its size as qvr-import writes it. Candidates rank by their score, then by the lower\n"
    "mean error; of equals the earlier is chosen. The file to be written is checked before\n"
    "training.\n"
    "Exit status: 0 chosen and saved, 1 bad data, a file that cannot be read or written, or\n"
    "no candidate that did not diverge, 2 bad usage.\n";

const tool::identity IDENTITY = {"qvr-select", USAGE};

const unsigned long DEFAULT_FOLDS = 5;
// The mean of a few of the best candidates cuts the variance that dominates small
// files, and costs a training each only where the folds chose them.
const unsigned long DEFAULT_ENSEMBLE = 5;

struct options {
    std::string net, out, validation, encoding;
    tool::run_settings run;  // what every candidate shares
    tool::schedule_choice schedule;
    tool::search_lists lists;
    long folds = -1;  // -1: by the rows
    unsigned threads = 0;  // 0: every processor usable
    unsigned long candidates = 0;  // 0: the whole grid
    unsigned long ensemble = DEFAULT_ENSEMBLE;  // networks saved, the best candidates
    long budget = -1;  // millions of weight updates; -1: by the rows, none with --epochs; 0: none
    bool error_given = false, report_given = false, alpha_given = false, epochs_given = false;
    bool validation_given = false;
    bool keep_validation = false;  // the validation rows stay out of the folds
    bool pooled = false;           // the folds are cut from NET's rows and the validation rows
};

// --validation by default: BASE-valid.net beside BASE.net, where it is there.
std::string validation_beside(const std::string& net) {
    const std::string ending = ".net";
    if (net.size() <= ending.size() || net.compare(net.size() - ending.size(), ending.size(), ending) != 0) return "";
    std::string valid = net.substr(0, net.size() - ending.size()) + "-valid.net";
    struct stat st;
    return stat(valid.c_str(), &st) == 0 ? valid : "";
}

options read_options(tool::command_line& words) {
    options o;
    tool::run_settings& r = o.run;
    r.training.optimizer = OPTIMIZER_ADAM;
    r.training.loss = LOSS_CROSS_ENTROPY;
    r.epochs = 10000;
    r.patience = 10;
    while (words.next()) {
        if (o.lists.read(words)) continue;
        if (words.is("-o")) o.out = words.path();
        else if (words.is("--validation")) o.validation = words.path(), o.validation_given = true;
        else if (words.is("--folds")) o.folds = words.count(0, LONG_MAX);
        else if (words.is("--threads")) o.threads = (unsigned)words.count(1, 4096);
        else if (words.is("--seed")) r.training.seed = words.count(0, LONG_MAX);
        else if (words.is("--candidates")) o.candidates = words.count(1, LONG_MAX);
        else if (words.is("--ensemble")) o.ensemble = words.count(1, 1000);
        else if (words.is("--keep-validation")) o.keep_validation = true;
        else if (words.is("--optimizer")) r.training.optimizer = tool::optimizer_of(tool::optimizer_named(words.value()));
        else if (words.is("--alpha")) r.training.alpha = words.real(1e-30f, 1e30f), o.alpha_given = true;
        else if (words.is("--loss")) r.training.loss = tool::loss_of(tool::loss_named(words.value()));
        else if (words.is("--balance")) r.training.balance = true;
        else if (words.is("--schedule")) o.schedule.kind = tool::schedule_named(words.value());
        else if (words.is("--drop-every")) o.schedule.drop_every = words.count(1, LONG_MAX);
        else if (words.is("--drop")) o.schedule.drop = words.real(1e-30f, 1), o.schedule.drop_given = true;
        else if (words.is("--encoding")) o.encoding = words.path();
        else if (words.is("--error")) r.error = words.real(1e-30f, 1e30f), o.error_given = true;
        else if (words.is("--epochs")) r.epochs = words.count(1, LONG_MAX), o.epochs_given = true;
        else if (words.is("--budget")) o.budget = words.count(0, LONG_MAX / 1000000);
        else if (words.is("--patience")) r.patience = words.count(1, LONG_MAX);
        else if (words.is("--report")) r.report = words.count(1, LONG_MAX), o.report_given = true;
        else if (words.is_operand() && o.net.empty()) o.net = words.word();
        else words.unknown();
    }
    if (o.net.empty()) throw tool::usage_error("no network file given");
    if (o.folds == 1) throw tool::usage_error("option --folds: 1 fold holds out every row; give 0 or at least 2");
    if (o.alpha_given && r.training.optimizer == OPTIMIZER_ADAM)
        throw tool::usage_error("--alpha goes with --optimizer momentum, not adam");
    if (o.validation.empty()) o.validation = validation_beside(o.net);
    if (o.folds == 0 && o.validation.empty())
        throw tool::usage_error("--folds 0 scores on validation rows, and there is no --validation file");
    r.training.schedule = tool::schedule_of(o.schedule, r.epochs);
    if (o.out.empty()) o.out = o.ensemble > 1 ? tool::without_extension(o.net) + ".ensemble" : o.net;
    if (o.threads == 0) o.threads = usable_processors();
    return o;
}

// ---------------------------------------------------------------- one training

// What the candidates are trained on and measured by.
struct selection {
    const net_c* rows;   // the training rows
    const net_c* valid;  // the validation rows, or null
    unsigned long folds;  // 0: scored on the validation rows
    tool::run_settings run;
    tool::schedule_choice schedule;  // built again for the epochs of the training on all the rows
    unsigned threads = 1;  // of that training, which runs alone
    held_out_measure measure{nullptr};
    bool counted = true;  // the score counts the rows right (the accuracy), which add up over folds
    bool regression = false;
    std::string rows_named;  // the files of the rows, for the report
};

// What one training of a candidate (on the training rows, or on a fold's) ended with.
struct training_outcome {
    held_out_score best;
    unsigned long best_epoch = 0;
    unsigned long held_out_rows = 0;
    unsigned long epochs_run = 0, rows = 0;  // what the training spent
    bool diverged = false;
    std::vector<float> best_weights;
};

// A network of the candidate's size with the weights that `net I H O` draws in a
// freshly started program, as qvr-import writes it, and the pushes' source after them.
void build(net_c& net, rand16_c& random, const net_c& rows, unsigned long hidden) {
    net.set(rows.n_in, hidden, rows.n_out, random);
    if (net.n_neu == 0) throw std::bad_alloc();
}

training_outcome train_candidate(const selection& s, const tool::candidate& c, unsigned long fold,
                                 unsigned threads = 1) {
    rand16_c random;
    net_c net;
    build(net, random, *s.rows, c.hidden);
    tool::held_out_samples h;
    h.measure = s.measure;
    if (s.folds > 0) {
        tool::take_fold(net, *s.rows, s.folds, fold, false);
        tool::take_fold(h.net, *s.rows, s.folds, fold, true);
    } else {
        tool::take_all(net, *s.rows);
        tool::take_all(h.net, *s.valid);
    }
    tool::run_settings run = s.run;
    run.training = c.training;
    run.training.threads = threads;  // side by side, each candidate's share of the processors is one
    tool::run_state t;
    t.opt = &run;
    t.net = &net;
    t.random = &random;
    tool::train(t, &h);
    training_outcome o;
    o.best = h.best;
    o.best_epoch = h.best_epoch;
    o.held_out_rows = h.net.n_sample;
    o.epochs_run = t.epochs;
    o.rows = net.n_sample;
    // As qvr-train refuses them: a NaN error, or weights not finite at the end or at the best.
    o.diverged = t.stop == tool::NOT_A_NUMBER || !tool::finite_weights(net);
    tool::set_weights(net, h.best_weights);
    o.diverged = o.diverged || !tool::finite_weights(net);
    o.best_weights = std::move(h.best_weights);
    return o;
}

// ---------------------------------------------------------------- the scores

// A candidate's score over its trainings: for the accuracy the rows right of all the
// folds; for the balanced accuracy and the mean squared error the mean of the folds'
// weighted by their rows, and so for the mean error that ranks equal scores. Its
// epochs are the mean of the folds' best, rounded.
struct candidate_score {
    held_out_score score;
    unsigned long epochs = 0;
    bool diverged = false;
    double cost = 0;  // the weight updates of its trainings
};

candidate_score pooled(const std::vector<training_outcome>& folds, const selection& s) {
    candidate_score c;
    unsigned long rows = 0, epochs = 0;
    double sum = 0, errors = 0;
    for (const training_outcome& f : folds) {
        c.diverged = c.diverged || f.diverged;
        rows += f.held_out_rows;
        epochs += f.best_epoch;
        sum += s.counted ? f.best.value : f.best.value * f.held_out_rows;
        errors += f.best.error * f.held_out_rows;
    }
    if (folds.size() == 1) {
        c.score = folds[0].best;
    } else if (s.counted) {
        c.score.value = sum;
        c.score.error = errors / rows;
        c.score.text = tool::format("%.2f%% (%.0f/%lu)", 100.0 * sum / rows, sum, rows);
    } else {
        c.score.value = sum / rows;
        c.score.error = errors / rows;
        c.score.text = s.regression ? tool::format("%.6g", -c.score.value) : tool::format("%.2f%%", c.score.value);
    }
    c.epochs = (epochs + folds.size() / 2) / folds.size();
    return c;
}

// The candidates best first, ranked as early stopping ranks its reports: a later
// candidate goes before an earlier one only by a higher score, or an equal one and a
// lower mean error (a NaN below any number); one that diverged is left out.
std::vector<size_t> ranking(const std::vector<candidate_score>& scores) {
    std::vector<size_t> order;
    for (size_t k = 0; k < scores.size(); k++)
        if (!scores[k].diverged) order.push_back(k);
    if (order.empty()) throw tool::data_error("every candidate diverged; nothing saved");
    std::stable_sort(order.begin(), order.end(), [&scores](size_t a, size_t b) {
        return held_out_measure::compare(scores[a].score, scores[b].score) > 0;
    });
    return order;
}

// ---------------------------------------------------------------- the report

// The table of candidates, its columns as wide as their widest cell.
void print_table(const std::vector<tool::candidate>& list, const std::vector<candidate_score>& scores,
                 const char* what) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {"candidate"};
    for (const std::string& t : tool::setting_titles()) head.push_back(t);
    head.push_back(what);
    head.push_back("epochs");
    rows.push_back(head);
    for (size_t k = 0; k < list.size(); k++) {
        std::vector<std::string> row = {std::to_string(k + 1)};
        for (const std::string& v : tool::setting_values(list[k])) row.push_back(v);
        row.push_back(scores[k].diverged ? "diverged" : scores[k].score.text);
        row.push_back(std::to_string(scores[k].epochs));
        rows.push_back(row);
    }
    std::vector<size_t> width(head.size(), 0);
    for (const std::vector<std::string>& row : rows)
        for (size_t c = 0; c < row.size(); c++) width[c] = std::max(width[c], row[c].size());
    for (const std::vector<std::string>& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++)
            line += (c > 0 ? "  " : "") + row[c] + std::string(c + 1 < row.size() ? width[c] - row[c].size() : 0, ' ');
        std::printf("%s\n", line.c_str());
    }
}

// The candidates of an ensemble, where the output is one.
void print_members(const std::vector<size_t>& members) {
    if (members.size() < 2) return;
    std::string text;
    for (size_t m = 0; m < members.size(); m++) text += (m > 0 ? ", " : "") + std::to_string(members[m] + 1);
    std::printf("ensemble: the mean of the %zu best, candidates %s\n", members.size(), text.c_str());
}

std::string described(const tool::candidate& c) {
    std::vector<std::string> titles = tool::setting_titles(), values = tool::setting_values(c);
    std::string text;
    for (size_t k = 0; k < titles.size(); k++) text += (k > 0 ? ", " : "") + titles[k] + " " + values[k];
    return text;
}

// "N candidates" and how they were drawn, for the heading.
std::string counted(const options& o, size_t candidates) {
    std::string text = tool::format("%zu candidate%s", candidates, candidates == 1 ? "" : "s");
    unsigned long grid = o.lists.grid_size();
    if (candidates < grid)
        text += tool::format(" drawn from a grid of %lu with seed %llu", grid, (unsigned long long)o.run.training.seed);
    return text;
}

void print_heading(const options& o, const selection& s, const std::string& candidates) {
    std::printf("%s", candidates.c_str());
    if (o.pooled)
        std::printf(", scored by %lu-fold cross-validation over the %lu rows of %s and %s (%s)\n", s.folds,
                    s.rows->n_sample, o.net.c_str(), o.validation.c_str(), s.measure.what());
    else if (s.folds > 0)
        std::printf(", scored by %lu-fold cross-validation over the %lu rows of %s (%s)\n", s.folds,
                    s.rows->n_sample, o.net.c_str(), s.measure.what());
    else
        std::printf(", trained on the %lu rows of %s and scored on the %lu of %s (%s)\n", s.rows->n_sample,
                    o.net.c_str(), s.valid->n_sample, o.validation.c_str(), s.measure.what());
}

// ---------------------------------------------------------------- the run

// Every training of every candidate, one a job: candidate k's fold f is job k * F + f.
std::vector<candidate_score> score_all(const selection& s, const std::vector<tool::candidate>& list,
                                       unsigned threads, std::vector<std::vector<float>>& weights) {
    unsigned long per = s.folds > 0 ? s.folds : 1;
    std::vector<training_outcome> outcomes(list.size() * per);
    tool::progress_line progress(stderr);
    std::mutex shown;
    unsigned long done = 0;
    run_side_by_side(outcomes.size(), threads, [&](unsigned long job) {
        outcomes[job] = train_candidate(s, list[job / per], job % per);
        std::lock_guard<std::mutex> lock(shown);
        done++;
        // Only on a terminal: lines in a file would fall where the timing puts them.
        if (progress.on_terminal() && progress.due())
            progress.show(tool::format("trained %lu of %zu", done, outcomes.size()));
    });
    progress.finish();
    std::vector<candidate_score> scores;
    for (size_t k = 0; k < list.size(); k++) {
        std::vector<training_outcome> folds(outcomes.begin() + k * per, outcomes.begin() + (k + 1) * per);
        scores.push_back(pooled(folds, s));
        for (const training_outcome& f : folds)
            scores.back().cost += (double)f.epochs_run * tool::epoch_cost(f.rows, s.rows->n_in, s.rows->n_out, list[k]);
        if (s.folds == 0) weights.push_back(std::move(outcomes[k].best_weights));
    }
    return scores;
}

// A candidate trained on all the training rows for `epochs` epochs (none for 0), as
// qvr-train trains without held-out rows, on `threads` threads; returns the line of
// the report that says so.
std::string train_on_all(net_c& net, rand16_c& random, const selection& s, const tool::candidate& c,
                         unsigned long epochs, unsigned threads, const std::string& net_path) {
    std::string line = tool::format("trained on the %lu rows of %s for %lu epochs", net.n_sample,
                                    s.rows_named.c_str(), epochs);
    if (epochs == 0) return line + ": none, the start scored best\n";
    tool::run_settings run = s.run;
    run.training = c.training;
    run.training.threads = threads;
    run.epochs = epochs;
    // As qvr-train builds it for --epochs EPOCHS.
    run.training.schedule = tool::schedule_of(s.schedule, epochs);
    tool::run_state t;
    t.opt = &run;
    t.net = &net;
    t.random = &random;
    tool::train(t, nullptr);
    if (t.stop == tool::NOT_A_NUMBER)
        throw tool::data_error(tool::format("%s: the chosen candidate diverged after %lu epochs on all the rows; "
                                            "nothing saved", net_path.c_str(), t.epochs));
    if (!tool::finite_weights(net))
        throw tool::data_error(tool::format("%s: the chosen candidate diverged after %lu epochs on all the rows: a "
                                            "bias or weight is not a finite number; nothing saved",
                                            net_path.c_str(), t.epochs));
    if (t.stop == tool::CONVERGED)
        return line + tool::format(": converged after %lu, largest error %f\n", t.epochs, (double)t.error);
    return line + tool::format(": largest error %f\n", (double)t.error);
}

// ---------------------------------------------------------------- the output

// The networks saved: the best `most` candidates in rank order, the chosen first. With
// folds each trains afresh on all the rows for its folds' epochs, side by side, its
// report lines printed in rank order; else each keeps its best weights on the
// validation rows. Each holds the training rows.
std::vector<std::unique_ptr<net_c>> output_networks(const selection& s, const std::vector<tool::candidate>& list,
                                                    const std::vector<candidate_score>& scores,
                                                    const std::vector<size_t>& members,
                                                    const std::vector<std::vector<float>>& weights,
                                                    const std::string& net_path) {
    std::vector<std::unique_ptr<net_c>> nets(members.size());
    std::vector<std::string> lines(members.size());
    unsigned each = std::max(1u, s.threads / (unsigned)members.size());
    run_side_by_side(members.size(), s.threads, [&](unsigned long m) {
        size_t k = members[m];
        rand16_c random;
        nets[m].reset(new net_c);
        build(*nets[m], random, *s.rows, list[k].hidden);
        tool::take_all(*nets[m], *s.rows);
        if (s.folds > 0)
            lines[m] = train_on_all(*nets[m], random, s, list[k], scores[k].epochs, each, net_path);
        else
            tool::set_weights(*nets[m], weights[k]);
    });
    for (const std::string& line : lines) std::printf("%s", line.c_str());
    return nets;
}

// The score on the validation rows of the mean of the networks' outputs.
held_out_score ensemble_score(const selection& s, std::vector<std::unique_ptr<net_c>>& nets) {
    ensemble model;
    model.members = std::move(nets);
    std::vector<float> out(s.valid->n_sample * model.n_out());
    ensemble_pass(model).run(s.valid->sample_in, s.valid->n_sample, out.data());
    held_out_score score = s.measure.score_of_outputs(out.data(), model.n_out(), *s.valid);
    nets = std::move(model.members);
    return score;
}

// One network saved at OUT, or several as OUT-1.net ... OUT-K.net, each a network
// file, and OUT the ensemble file that lists them: the mean of their outputs.
void save_output(const std::vector<std::unique_ptr<net_c>>& nets, const std::string& out) {
    if (nets.size() == 1) {
        tool::save(*nets[0], out);
        std::printf("saved in %s\n", out.c_str());
        return;
    }
    std::vector<std::string> names;
    for (size_t m = 0; m < nets.size(); m++) {
        std::string path = tool::member_path(out, m + 1);
        tool::save(*nets[m], path);
        names.push_back(path.substr(path.find_last_of('/') + 1));
    }
    save_ensemble(out, names);
    std::printf("saved in %s, the ensemble of %s ... %s\n", out.c_str(), tool::member_path(out, 1).c_str(),
                tool::member_path(out, nets.size()).c_str());
}

// The rows of each training of a candidate: NET's, or by folds those of the other folds.
tool::candidate_trainings trainings_of(const selection& s) {
    tool::candidate_trainings t;
    t.inputs = s.rows->n_in;
    t.outputs = s.rows->n_out;
    unsigned long n = s.rows->n_sample;
    if (s.folds == 0) t.rows.push_back(n);
    for (unsigned long f = 0; f < s.folds; f++) t.rows.push_back(n - (n / s.folds + (f < n % s.folds)));
    return t;
}

// The search within the budget: the candidates in the seed's order, in rounds while the
// budget lasts, every training capped at the rounds' epochs (a cosine schedule over
// them); `list` becomes the candidates trained, in that order, and their table is printed.
std::vector<candidate_score> search_in_rounds(const options& o, selection& s, std::vector<tool::candidate>& list,
                                              std::vector<std::vector<float>>& weights, double& left) {
    tool::candidate_trainings trainings = trainings_of(s);
    std::vector<tool::candidate> order = tool::budget_order(list, o.run.training.seed);
    double whole = (double)o.budget * 1e6, budget = whole * (s.folds > 0 ? 1 : 1 - tool::FINAL_SHARE);
    tool::budget_rounds rounds(budget, trainings, order, s.run.epochs);
    s.run.epochs = rounds.epochs();
    if (!o.report_given) s.run.report = tool::report_within(s.run.report, rounds.epochs());
    for (tool::candidate& c : order) c.training.schedule = tool::schedule_of(o.schedule, rounds.epochs());
    std::string share = budget < whole ? tool::format(" (of %s)", tool::millions(whole).c_str()) : "";
    print_heading(o, s,
                  tool::format("%s in the order of seed %llu, in rounds of %lu while a budget of %s%s weight updates "
                               "lasts, each training at most %lu epochs",
                               counted(o, order.size()).c_str(), (unsigned long long)o.run.training.seed,
                               tool::ROUND_CANDIDATES, tool::millions(budget).c_str(), share.c_str(), rounds.epochs()));
    std::vector<candidate_score> scores;
    for (;;) {
        size_t first, end;
        rounds.next(first, end);
        if (first == end) break;
        std::vector<tool::candidate> round(order.begin() + first, order.begin() + end);
        for (candidate_score& c : score_all(s, round, o.threads, weights)) {
            rounds.spend(c.cost);
            scores.push_back(c);
        }
    }
    list.assign(order.begin(), order.begin() + scores.size());
    print_table(list, scores, s.measure.what());
    std::printf("budget: %s of %s weight updates spent in %lu round%s, %zu of %zu candidates trained\n",
                tool::millions(rounds.spent()).c_str(), tool::millions(budget).c_str(), rounds.rounds(),
                rounds.rounds() == 1 ? "" : "s", scores.size(), order.size());
    left = whole - rounds.spent();
    return scores;
}

// A candidate of a search on the validation rows trained again, for as many epochs as
// `left` of the budget pays for, on `threads` threads, with early stopping on them: its
// start and shuffle are those of the search, so it goes on where the search's cap ended
// it. Its best weights replace the search's in `net` where they score higher; returns
// the line of the report that says so, empty where `left` pays for no more epochs.
std::string train_longer(net_c& net, const selection& s, const tool::candidate& c, const candidate_score& searched,
                         double left, unsigned threads, const options& o) {
    double epochs = std::floor(left / tool::epoch_cost(s.rows->n_sample, s.rows->n_in, s.rows->n_out, c));
    if (!(epochs > (double)s.run.epochs)) return "";  // the search overran what it had, or leaves no more
    unsigned long cap = (unsigned long)std::min((double)o.run.epochs, epochs);
    if (cap <= s.run.epochs) return "";
    selection longer = s;
    longer.run.epochs = cap;
    if (!o.report_given) longer.run.report = tool::report_within(o.run.report, cap);
    tool::candidate again = c;
    again.training.schedule = tool::schedule_of(o.schedule, cap);
    training_outcome t = train_candidate(longer, again, 0, threads);
    bool better = !t.diverged && held_out_measure::compare(t.best, searched.score) > 0;
    if (better) tool::set_weights(net, t.best_weights);
    return tool::format("trained again alone for at most %lu epochs: %s %s at epoch %lu%s\n", cap, s.measure.what(),
                        t.best.text.c_str(), t.best_epoch, better ? ", kept" : ", not better than the search's");
}

// The end of a search on the validation rows within a budget: the chosen candidate trained
// again alone with what is left, and an ensemble kept only where its score on those rows
// beats that network alone, as members capped by the search can pull the mean below it.
void finish_on_validation(std::vector<std::unique_ptr<net_c>>& nets, const selection& s, const tool::candidate& c,
                          const candidate_score& searched, double left, const options& o) {
    std::printf("%s", train_longer(*nets[0], s, c, searched, left, s.threads, o).c_str());
    if (nets.size() == 1) return;
    held_out_score alone = s.measure.score(*nets[0], *s.valid);
    held_out_score mean = ensemble_score(s, nets);
    bool ensemble = held_out_measure::compare(mean, alone) > 0;
    std::printf("held-out %s on %s: the ensemble %s, the chosen alone %s; %s\n", s.measure.what(),
                o.validation.c_str(), mean.text.c_str(), alone.text.c_str(),
                ensemble ? "the ensemble saved" : "the chosen alone saved");
    if (!ensemble) nets.resize(1);
}

// The defaults that depend on the rows: the error limit of a regression, the reports
// of a large file, and cross-validation for a small one.
void complete(options& o, const net_c& rows, bool regression) {
    if (!o.error_given) o.run.error = std::strtof(data::suggested_error(regression), nullptr);
    if (!o.report_given) o.run.report = data::suggested_report(rows.n_sample);
    if (o.folds < 0) o.folds = rows.n_sample <= data::MOST_FOLDED_ROWS || o.validation.empty() ? DEFAULT_FOLDS : 0;
    if (o.folds > 0 && (unsigned long)o.folds > rows.n_sample)
        throw tool::data_error(tool::format("%s: %lu rows for %ld folds", o.net.c_str(), rows.n_sample, o.folds));
    o.lists.complete(rows.n_in, rows.n_out);
    if (o.budget < 0) o.budget = o.epochs_given ? 0 : (long)data::suggested_budget(rows.n_sample);
}

// The validation rows, where there are any: a BASE-valid.net found beside NET without
// rows (qvr-import --validation 0 writes one) is as none, unless --folds 0 needs it.
void read_validation(options& o, const net_c& rows, net_c& valid) {
    if (o.validation.empty()) return;
    tool::load(valid, o.validation);
    if (valid.n_sample == 0 && !o.validation_given && o.folds != 0) {
        o.validation.clear();
        return;
    }
    tool::check_samples(valid, o.validation, rows, o.net);
}

// The files written are checked before training, so that none fails after it; -o may
// be NET itself (the default) for one network, but an ensemble and its members may
// not take the place of the rows.
void check_outputs(const options& o) {
    std::vector<tool::input_file> inputs = {{"the --validation file", o.validation},
                                            {"the encoding file", tool::encoding_read(o.encoding, o.net)}};
    if (o.ensemble > 1) {
        inputs.push_back({"the network file", o.net});
        for (unsigned long m = 1; m <= o.ensemble; m++)
            tool::check_output("-o", tool::member_path(o.out, m), tool::REPLACED, inputs);
    }
    tool::check_output("-o", o.out, tool::REPLACED, inputs);
}

// Folds leave the validation rows nothing to choose, so by default they join the rows
// that the folds are cut from, after them, and the chosen trains on them too.
void pool_validation(options& o, net_c& rows, const net_c& valid) {
    o.pooled = o.folds > 0 && !o.validation.empty() && !o.keep_validation;
    if (o.pooled) tool::append_samples(rows, valid);
}

int select_main(tool::command_line& words) {
    options o = read_options(words);
    check_outputs(o);
    net_c rows;
    tool::load(rows, o.net);
    if (rows.n_sample == 0) throw tool::data_error(tool::format("%s: no samples to train on", o.net.c_str()));
    data::encoding encoding;
    const data::encoding* columns = tool::encoding_of(o.encoding, o.net, rows, encoding);
    const data::encoding* regression = columns != nullptr && columns->regression ? columns : nullptr;
    if (regression != nullptr && o.run.training.balance)
        throw tool::data_error(tool::format("%s: --balance weighs classes, and the network is a regression's (%s)",
                                            o.net.c_str(), tool::encoding_read(o.encoding, o.net).c_str()));
    net_c valid;
    read_validation(o, rows, valid);
    complete(o, rows, regression != nullptr);
    pool_validation(o, rows, valid);
    o.lists.fit_batches(rows.n_sample);
    selection s;
    s.rows = &rows;
    s.valid = o.validation.empty() || o.pooled ? nullptr : &valid;
    s.folds = (unsigned long)o.folds;
    s.run = o.run;
    s.schedule = o.schedule;
    s.threads = o.threads;
    s.measure = held_out_measure(regression, o.run.training.balance);
    s.regression = regression != nullptr;
    s.rows_named = o.pooled ? o.net + " and " + o.validation : o.net;
    s.counted = !s.regression && !o.run.training.balance;
    tool::candidate base;
    base.training = o.run.training;
    std::vector<tool::candidate> list =
        tool::candidate_list(o.lists, base, o.candidates > 0 ? o.candidates : o.lists.grid_size(),
                             o.run.training.seed);
    for (const tool::candidate& c : list)
        if (!net_c::can_hold(rows.n_in, c.hidden, rows.n_out, rows.n_sample))
            throw tool::data_error(tool::format("%s: a network of %lu hidden neurons for its rows does not fit in "
                                                "memory", o.net.c_str(), c.hidden));
    std::vector<std::vector<float>> weights;
    std::vector<candidate_score> scores;
    double left = 0;  // of the budget, after the search
    if (o.budget > 0) {
        scores = search_in_rounds(o, s, list, weights, left);
    } else {
        print_heading(o, s, counted(o, list.size()));
        scores = score_all(s, list, o.threads, weights);
        print_table(list, scores, s.measure.what());
    }
    std::vector<size_t> order = ranking(scores);
    size_t k = order[0];
    std::printf("chosen: candidate %zu (%s), %s %s at epoch %lu\n", k + 1, described(list[k]).c_str(),
                s.measure.what(), scores[k].score.text.c_str(), scores[k].epochs);
    std::vector<size_t> members(order.begin(), order.begin() + std::min(order.size(), (size_t)o.ensemble));
    print_members(members);
    std::vector<std::unique_ptr<net_c>> nets = output_networks(s, list, scores, members, weights, o.net);
    if (o.budget > 0 && s.folds == 0) finish_on_validation(nets, s, list[k], scores[k], left, o);
    if (s.folds > 0 && s.valid != nullptr)
        std::printf("held-out %s on %s: %s\n", s.measure.what(), o.validation.c_str(),
                    ensemble_score(s, nets).text.c_str());
    save_output(nets, o.out);
    return tool::STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IDENTITY, argc, argv, select_main); }
