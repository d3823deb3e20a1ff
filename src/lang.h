// The command shell: line input, word cutting, the command loop and its commands,
// the training monitor and the help pages.
#ifndef QVR_LANG_H
#define QVR_LANG_H

#include <cstdio>

class net_c;

// Training settings, changed only by the `set` command.
extern float stp;     // step size of the weight update
extern float alp;     // momentum
extern float border;  // error above which training re-randomises the weights
extern int check;     // epoch reports before the border test applies

extern float error;          // last reported training error, or the sum of squares of the last `run`
extern unsigned long iter;   // epoch counter shown while training
extern std::FILE* logfile;   // the open training log, or null
extern net_c* net;           // the current network
extern char* lp;             // cursor of lex() inside the line buffer

#endif
