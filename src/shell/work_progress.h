// The progress of a slow `net`, `load` or `save`, and Ctrl-C during it.
//
// The core's work watcher (work_meter.h) is this module's: while a command's work
// runs, a Ctrl-C held by the console stops it. On a terminal, work that has taken
// about a second shows "  Building the network ... 37%" on its line, rewritten a few
// times a second and erased when the work ends; a file or a pipe gets nothing.
// Keys typed during the work are neither echoed nor kept (console.h).
#ifndef QVR_WORK_PROGRESS_H
#define QVR_WORK_PROGRESS_H

// Sets the watcher, once per process.
void work_progress_start();

// Around the work of one command; `what` names it on the line, as "Saving the network".
void work_progress_begin(const char* what);
void work_progress_end();

#endif
