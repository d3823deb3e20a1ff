// Opening a file as fopen does, except that a named pipe with nobody at the other
// end does not hang the program: the open waits for a writer (to read) or a reader
// (to write) in short steps, and asks the work watcher (work_meter.h) between them,
// so that the program can stop the wait as it stops any long work; so does every
// later read or write that has to wait for the other end.
#ifndef QVR_PIPE_OPEN_H
#define QVR_PIPE_OPEN_H

#include <cstdio>

#include "work_meter.h"

enum open_purpose { OPEN_TO_READ, OPEN_TO_WRITE };

// fopen(path, "r") or fopen(path, "w") for anything but a named pipe. Null with errno
// when the open fails, and also when the watcher stopped the wait (then
// meter.stopped()). A named pipe's stream waits for its other end in steps on every
// read and write too, asking `meter` between them, which must last as long as the
// stream: a read or a write that the watcher stopped fails with EINTR.
std::FILE* open_waiting(const char* path, open_purpose purpose, work_meter& meter);

#endif
