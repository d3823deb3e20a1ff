/*
 * Defines the shell's shared globals, set before main() runs; null pointers mean none yet.
 */
#include "lang.h"

float stp = 0.5f;
float alp = 0.5f;
float border = 5.0f;
int check = 0;

float error = 0;
unsigned long iter = 0;
std::FILE* logfile = nullptr;
net_c* net = nullptr;
char* lp = nullptr;
