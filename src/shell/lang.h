// The command shell: line input, word cutting, the command loop and its commands,
// the training monitor and the help pages.
#ifndef QVR_LANG_H
#define QVR_LANG_H

#include <cstdio>

#include "core/neu.h"
#include "core/settings.h"

class net_c;

// Training settings of the shell, changed only by the `set` command.
extern float border;  // error above which training re-randomises the weights
extern int check;     // epoch reports before the border test applies

extern float error;          // last reported training error, or the sum of squares of the last `run`
extern unsigned long iter;   // epoch counter shown while training
extern std::FILE* logfile;   // the open training log, or null
extern net_c* net;           // the current network
extern rand16_c rand16;      // the random source of every network built and every push
extern char* lp;             // cursor of lex() inside the line buffer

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

// The progress callback handed to the network during `learn`.
int user_func(int kind, float value);

// Start-up and the command loop on standard input and output, until `quit` or the
// end of input. Returns the exit status; the network and the log are gone then.
int shell_main();

// Puts every global, the random source and the input state back as at program
// start, so that shell_main() can run again in the same process.
void shell_reset();

#endif
