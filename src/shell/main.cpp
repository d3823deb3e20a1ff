/*
 * Program entry: prepares streams and signals, then runs the arguments or the shell.
 */
#include "command_line.h"
#include "lang.h"
#include "standard_streams.h"
#include "io/write_signals.h"

int main(int argc, char** argv) {
    standard_streams_open();
    write_signals_ignore();
    int status = run_arguments(argc, argv);
    // Only a negative status starts the shell; a failed close still turns 0 into 1.
    return standard_output_close(status >= 0 ? status : shell_main());
}
