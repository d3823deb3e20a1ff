// Replacing a file by a complete new one: whatever happens to the process, the file
// is the old one or the new one afterwards, and nothing else is left beside it.
//
// On Linux the new text goes into an unnamed file in the target's directory
// (O_TMPFILE), which vanishes with the process until it is synced and given its
// name. Where a file system refuses unnamed files, a named temporary file beside the
// target takes its place, and file_replace_abandon() removes it when a signal ends
// the program. Devices and pipes, which cannot be replaced, are written directly; a
// regular file is never written in place: where no new file can be made beside it
// (a directory without write permission, a full disk), the save fails and the old
// file stays as it was. The new file keeps the old one's permission bits, and its
// owner and group where the process may give them.
#ifndef QVR_FILE_REPLACE_H
#define QVR_FILE_REPLACE_H

#include <cstdio>
#include <string>

#include "work_meter.h"

struct file_replacement {
    enum method { DIRECT, UNNAMED, NAMED };
    method how = DIRECT;
    std::string target;       // the file that ends up holding the text
    std::string temp;         // the named temporary file while `how` is NAMED
    std::FILE* file = nullptr;  // where the text goes
    int error = 0;              // after a failure: the errno of the step that failed first
};

// Opens a file for the new text of `path` into r.file. False, with r.error, when the
// target may not be written. A named pipe waits for its reader, asking `meter`'s
// watcher meanwhile; when the watcher stops the wait, false with meter.stopped().
bool file_replace_open(const char* path, file_replacement& r, work_meter& meter);
// The same for work without a watcher of its own.
bool file_replace_open(const char* path, file_replacement& r);

// Closes r.file and, when `ok`, puts its text in place of the target, with the new
// name synced to disk too. True when the text is the target's and its name is synced.
// False, with r.error, in two cases: the target stays as it was (the text could not
// be written, synced or renamed; when `ok` is false the caller has set r.error), or,
// when only the sync of the directory after the rename failed, the target already
// holds the new text but its name may not last a power cut.
bool file_replace_commit(file_replacement& r, bool ok);

// Removes the named temporary file of a replacement in progress, if there is one.
// Async-signal-safe: for the handler of a signal that ends the program.
void file_replace_abandon();

#endif
