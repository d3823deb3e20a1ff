// Why reading or writing a network file failed. The failure is recorded where it
// happens and carried to the caller, which decides what to say: the shell keeps its
// fixed messages, the tools beside it print file_error_text().
#ifndef QVR_FILE_ERROR_H
#define QVR_FILE_ERROR_H

#include <string>

struct file_error {
    enum cause_t {
        NONE,           // nothing failed
        SYSTEM,         // a call of the system failed; `system_errno` is its errno
        NOT_EMPTY,      // a load into a network that already holds one
        EMPTY,          // a save of a network that has nothing to save
        NO_MEMORY,      // the sizes of the header do not fit in memory, or memory ran out
        END_OF_FILE,    // the text ends where `section` and `index` expect a value
        NOT_A_NUMBER,   // the text at `line` is not the value that `section` and `index` expect
        WORD_TOO_LONG,  // a word or a run of blanks at `line` is longer than any network file has
        STOPPED,        // the work watcher asked the work to stop (work_meter.h)
        TOO_SHORT,      // the counts at `line` ask for `values` values, more than the file's `bytes` hold
    };
    cause_t cause = NONE;
    int system_errno = 0;
    // Where a format error is: the line (from 1), the section ("Input", "Hidden",
    // "Output" and "Sample" for the header's counts, then "Bias", "Synapse",
    // "SampleInput", "SampleOutput") and the value's number within it (from 0).
    unsigned long line = 0;
    const char* section = "";
    unsigned long index = 0;
    unsigned long long values = 0, bytes = 0;  // for TOO_SHORT: what the counts ask for, the file's size

    bool failed() const { return cause != NONE; }
};

// The failure in words, without the file's name: "No such file or directory",
// "line 12: value 4 of Synapse: not a number", "not enough memory for the network",
// "line 4: the counts ask for 100020001 values, more than a file of 47 bytes holds".
std::string file_error_text(const file_error& e);

#endif
