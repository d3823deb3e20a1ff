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

// The qvr-train options suggested for n training samples, before the held-out ones:
// minibatches of 32 with Adam on the cross-entropy. Below SMALL_TRAINING_ROWS rows
// an epoch is a few updates: the rate 0.01 and held-out reports every 10 epochs.
// From there the rate 0.001, which ends closer to the best, and reports every
// REPORT_SAMPLES samples' worth of epochs (at least one), so that the patience
// spans as many updates on every size. The error limit is 0.1, and 0.0001 for a
// regression, whose outputs start within 0.375 of every target (a largest error of
// 0.07): a classifier's limit would end its training before it starts.
const unsigned long SMALL_TRAINING_ROWS = 10000, REPORT_SAMPLES = 480000;
std::string suggested_training(unsigned long samples, bool regression);
// The --report and --error of those options, for a tool that takes them apart.
unsigned long suggested_report(unsigned long samples);
inline const char* suggested_error(bool regression) { return regression ? "0.0001" : "0.1"; }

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
