// What the progress callback of training does besides showing progress: the records
// of the training log and the push that escapes bad starting weights. The shell's
// `learn` and qvr-train share it, so that both log and push alike.
#ifndef QVR_TRAIN_REPORT_H
#define QVR_TRAIN_REPORT_H

#include <cstdio>

class net_c;
class rand16_c;

// The push settings at program start: the border, and the epoch reports before it applies.
const float START_BORDER = 5.0f;
const int START_CHECK = 0;

// The log record of a processed sample: the out of every input, hidden and output
// neuron, in neuron order. Needs the network's sample values (set_sample_values).
void log_sample(std::FILE* log, const net_c& net);

// The part of an epoch report that does not show on the console. Writes the log's
// iteration record when `log` is open, counts the report in `iter`, and once the
// count is past `check` pushes (drawing from `random`) when `error` is above `border`,
// logging the push and counting from 0 again. Returns whether it pushed.
bool report_epoch(net_c& net, rand16_c& random, float border, int check, unsigned long& iter, float error,
                  std::FILE* log);

#endif
