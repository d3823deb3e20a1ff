// The files of an import: BASE.net (the training rows), BASE-valid.net (the rows
// that early stopping measures) and BASE-test.net (the rows that only the final
// evaluation measures), both with the same weights, and BASE.encoding.
#ifndef QVR_DATA_IMPORT_FILES_H
#define QVR_DATA_IMPORT_FILES_H

#include <functional>
#include <string>

#include "import.h"

namespace data {

struct import_paths {
    std::string net, valid_net, test_net, encoding;
    explicit import_paths(const std::string& base)
        : net(base + ".net"), valid_net(base + "-valid.net"), test_net(base + "-test.net"),
          encoding(base + ".encoding") {}
};

// BASE for a data file: its name without the directory and without an ending .csv,
// .tsv, .txt or .dat, in any case.
std::string default_base(const std::string& data_path);

// Hidden neurons when none are asked for: the mean of inputs and outputs, rounded up.
unsigned long default_hidden(unsigned long inputs, unsigned long outputs);

// What the suggested selection (qvr-select) takes by the n training rows, and what it
// trains each candidate with where its options do not say. Below SMALL_TRAINING_ROWS
// rows an epoch is a few updates: held-out reports every 10 epochs; from there every
// REPORT_SAMPLES samples' worth of epochs (at least one), so that the patience spans
// as many updates on every size. The error limit is 0.1, and 0.0001 for a regression,
// whose outputs start within 0.375 of every target (a largest error of 0.07): a
// classifier's limit would end its training before it starts. The budget, in millions
// of weight updates, is 600 + 40 times the square root of n, rounded: a few hundred rows
// well under a second of one core, a million a few seconds. Up to MOST_FOLDED_ROWS rows,
// where the selection scores by folds (each candidate trained five times on four fifths
// of the rows), it is at least FOLDED_ROW_BUDGET a row, up to FOLDED_BUDGET: else files
// of a few hundred to a few thousand rows stop every training after some 70 epochs,
// well before they have learnt what they can. At 3000 rows the folds get about the
// epochs that the validation rows get from the plain rule just above.
const unsigned long SMALL_TRAINING_ROWS = 10000, REPORT_SAMPLES = 480000;
const unsigned long MOST_FOLDED_ROWS = 3000, FOLDED_ROW_BUDGET = 8, FOLDED_BUDGET = 6000;
unsigned long suggested_report(unsigned long samples);
inline const char* suggested_error(bool regression) { return regression ? "0.0001" : "0.1"; }
unsigned long suggested_budget(unsigned long samples);

// Writes the files together, with the weights that `net I H O` draws in a freshly
// started program: each text is written and synced under a temporary name beside its
// file, then `before_commit` runs (false from it stops the import), and only then are
// the new files put in place, all of them or none (file_replace.h). bad_data names the
// file that cannot be written, and every file that was there stays as it was. Takes
// the samples.
void write_import(imported& data, unsigned long hidden, const import_paths& paths,
                  const std::function<bool()>& before_commit = [] { return true; });

}  // namespace data

#endif
