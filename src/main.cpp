/*
 * Runs the shell; its return value becomes the process's exit status.
 */
#include "lang.h"

int main() { return shell_main(); }
