// The program's command-line arguments: --help and --version, or none at all.
#ifndef QVR_COMMAND_LINE_H
#define QVR_COMMAND_LINE_H

// The exit status for what the arguments asked, once its text is written; -1 when
// there are none and the shell is to run.
int run_arguments(int argc, char** argv);

#endif
