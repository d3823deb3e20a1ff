/*
 * Writes the training log and decides when the network is pushed. log_sample() walks the neurons
 * by index through three adjoining ranges, while report_epoch() keeps its count in the caller's
 * iter, which must therefore live on between epoch reports.
 */
#include "train_report.h"

#include "io/format.h"
#include "net.h"

namespace {

const char LOG_ITERATION[] = "\nIteration: %lu \t Error: %f\n";
const char LOG_PUSHING[] = "\nPushig ...\n";  // the log's own wording
const char LOG_INPUT[] = "\nInput: ";
const char LOG_HIDDEN[] = "\nHidden: ";
const char LOG_OUTPUT[] = "\nOutput: ";
const char LOG_VALUE[] = "%4.2f ";
const char LOG_RECORD_END[] = "\n";

void log_layer(std::FILE* log, const net_c& net, const char* title, unsigned long first, unsigned long count) {
    std::fputs(title, log);
    for (unsigned long k = first; k < first + count; k++)
        std::fprintf(log, LOG_VALUE, printable(net.neuron(k)->out));
}

}  // namespace

void log_sample(std::FILE* log, const net_c& net) {
    log_layer(log, net, LOG_INPUT, 0, net.n_in);
    log_layer(log, net, LOG_HIDDEN, net.n_in, net.n_hid);
    log_layer(log, net, LOG_OUTPUT, net.n_in + net.n_hid, net.n_out);
    std::fputs(LOG_RECORD_END, log);
}

bool report_epoch(net_c& net, rand16_c& random, float border, int check, unsigned long& iter, float error,
                  std::FILE* log) {
    if (log != nullptr) std::fprintf(log, LOG_ITERATION, iter, printable(error));
    iter = iter + 1;
    // iter has already been raised: counting from 0, a check of 0 lets the first report push and a
    // check of 5 the sixth. A NaN error compares false and so never pushes.
    if (!((long)check < (long)iter && error > border)) return false;
    net.push(random);
    if (log != nullptr) std::fputs(LOG_PUSHING, log);
    iter = 0;
    return true;
}
