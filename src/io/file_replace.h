// Replacing a file by a complete new one: whatever happens to the process, the file
// is the old one or the new one afterwards, and nothing else is left beside it.
//
// On Linux the new text goes into an unnamed file in the target's directory
// (O_TMPFILE), which vanishes with the process until it is synced and given its
// name. Where a file system refuses unnamed files, a named temporary file beside the
// target takes its place, and file_replace_abandon() removes it when a signal ends
// the program. Devices and pipes, which cannot be replaced, are written directly, and
// so is whatever a descriptor link leads to (/dev/stdout, /dev/fd/N, /proc/self/fd/N):
// the text goes through the descriptor, so that a file after >> gets it appended and
// one after > keeps the output written before it. Any other regular file is never
// written in place: where no new file can be made beside it (a directory without
// write permission, a full disk), the save fails and the old file stays as it was.
// The new file keeps the old one's permission bits, and its owner and group where
// the process may give them.
#ifndef QVR_FILE_REPLACE_H
#define QVR_FILE_REPLACE_H

#include <cstdio>
#include <string>
#include <vector>

#include "work_meter.h"

struct file_replacement {
    enum method { DIRECT, UNNAMED, NAMED };
    method how = DIRECT;
    std::string target;       // the file that ends up holding the text
    std::string temp;         // the named temporary file while `how` is NAMED
    std::FILE* file = nullptr;  // where the text goes
    int error = 0;              // after a failure: the errno of the step that failed first
    int slot = -1;              // where a named temporary file is recorded for file_replace_abandon()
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

// Removes the named temporary files of the replacements in progress, if there are any.
// Async-signal-safe: for the handler of a signal that ends the program.
void file_replace_abandon();

// For a program without signal handlers of its own: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT call file_replace_abandon() and then end the program as they would have (a
// signal ignored from the start stays ignored). SIGPIPE and SIGXFSZ are for
// write_signals_ignore().
void file_replace_guard_signals();

// Several files replaced together: afterwards they are all the old ones or all the
// new ones, as long as the process is not killed by SIGKILL (or the power cut) in the
// commit. Each new text goes into a file beside its target as file_replace_open()
// makes one; only when every text is written and synced does the commit give them
// hidden names, link each existing target to a hidden name of its own too (its way
// back), and then rename the new files over their targets, one rename right after
// the other, with the termination signals waiting. A failure anywhere, a rename
// included, leaves every target as it was (a rename that fails puts back the ones
// before it) and nothing new beside them. A SIGKILL in the commit can leave some
// targets new and the others old, and hidden files ".NAME.saving.PID.N" beside them,
// which the next save of NAME removes. Devices, pipes and descriptor links are
// written directly.
class file_replace_group {
public:
    file_replace_group() = default;
    ~file_replace_group();  // discards what is not committed

    // The file for the new text of `path`; null when it cannot be had (failed()).
    std::FILE* open(const std::string& path);
    // After the text of the file opened last: `written` tells whether every write of
    // it succeeded (with errno of the one that failed). Flushes and syncs it; false
    // when anything failed (failed()).
    bool done(bool written);
    // Puts every text in place, or none; false when it cannot (failed()).
    bool commit();

    bool failed() const { return !failed_path_.empty(); }
    const std::string& failed_path() const { return failed_path_; }  // the file that failed
    int error() const { return error_; }                              // and its errno

    file_replace_group(const file_replace_group&) = delete;
    file_replace_group& operator=(const file_replace_group&) = delete;

private:
    struct member {
        std::string path;  // as given
        file_replacement r;
        std::string staged, backup;  // hidden names in the commit
        bool existed = false;        // the target was a file before the commit
    };
    std::vector<member> members_;
    std::string failed_path_;
    int error_ = 0;
    bool committed_ = false;

    bool fail(const member& m, int error);
    bool name_all();
    bool put_all();
    void discard();
};

#endif
