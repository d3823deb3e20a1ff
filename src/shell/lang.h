// The command shell: line input, word cutting, the command loop and its commands,
// the training monitor and the help pages.
#ifndef QVR_LANG_H
#define QVR_LANG_H

#include <cstdio>
#include <memory>
#include <string>

#include "core/net.h"
#include "core/train_options.h"
#include "core/train_report.h"
#include "io/work_meter.h"

// Everything the shell keeps between commands, each field at its value of program
// start; shell_reset() puts a fresh one in place.
struct shell_state {
    // Training settings, changed only by the `set` command.
    float stp = START_STP;         // step size of the weight update
    float alp = START_ALP;         // momentum
    float border = START_BORDER;   // error above which training re-randomises the weights
    int check = START_CHECK;       // epoch reports before the border test applies

    float error = 0;               // last reported training error, or the sum of squares of the last `run`
    unsigned long iter = 0;        // epoch counter shown while training
    std::unique_ptr<net_c> net;    // the current network
    rand16_c rand16;               // the random source of every network built and every push
    char line[256] = {};           // the line buffer of the command loop
    char* lp = nullptr;            // cursor of lex() inside the line buffer
    bool input_ended = false;      // standard input has reached its end; every later read fails too
    bool editing = false;          // lines are typed at a terminal, through the line editor

    std::FILE* logfile = nullptr;  // the open training log, or null
    bool log_sync_failed = false;  // records that may not be on disk: the close reports it
    std::string log_name;          // of the open log, for the reason of a failed close
    // What a log that is a named pipe asks while it waits for its reader, to open and to
    // write: every command line starts it afresh, so that a wait stopped once does not
    // stop the next.
    work_meter log_waits{1};
    unsigned long epoch_reports = 0;  // reports of the running `learn`, for the fuzz build's cap
};

extern shell_state shell;

// A word of the command line as a number and as text.
struct param_c {
    float value;     // -99999.0 when the word does not start with a number
    char text[256];
};

// Writes the prompt and reads at most 77 characters into the buffer at lp.
// Returns 0, or -1 at the end of input.
int edit_line();
char* lex();
param_c get_param();

// The progress callback handed to the network during `learn`; its context is the
// shell_state of the training.
int user_func(void* context, int kind, float value);

// Start-up and the command loop on standard input and output, until `quit` or the
// end of input. Returns the exit status; the network and the log are gone then.
int shell_main();

// Closes the log and puts a fresh shell_state (its random source with it) and the
// console's input state back as at program start, so that shell_main() can run again
// in the same process.
void shell_reset();

#endif
