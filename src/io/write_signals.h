// A write that the system refuses, to a pipe whose reader has gone or past the
// file-size limit that `ulimit -f` sets, ends the program by a signal (SIGPIPE,
// SIGXFSZ) unless the signal is ignored. Ignored, the write fails with EPIPE or
// EFBIG instead, and the program says so as it says a full disk: its own message,
// the old file kept, an exit status of 1.
#ifndef QVR_WRITE_SIGNALS_H
#define QVR_WRITE_SIGNALS_H

// Once per process, before anything is written.
void write_signals_ignore();

#endif
