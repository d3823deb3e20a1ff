// Standard input, output and error at the edges of the program's life.
#ifndef QVR_STANDARD_STREAMS_H
#define QVR_STANDARD_STREAMS_H

// Gives each of descriptors 0, 1 and 2 that is closed /dev/null, so that no file the
// program opens (a log, a network file) becomes its standard output by chance.
void standard_streams_open();

// Flushes and closes standard output and returns the exit status: `status`, or 1
// with a message on standard error when a write or the close failed, so that output
// lost on a full disk or a closed pipe is not reported as success.
int standard_output_close(int status);

#endif
