// Where a tool is to write, checked before its work begins, so that a long training
// is never lost to a file that could not have been written from the start: the file
// is none of the tool's inputs, not a directory, and it or its directory can be
// written, as the way it is written needs.
#ifndef QVR_TOOLS_OUTPUT_PATHS_H
#define QVR_TOOLS_OUTPUT_PATHS_H

#include <string>
#include <vector>

namespace tool {

enum write_kind {
    REPLACED,  // a save: a new file beside the old one takes its name, so its directory is written
    WRITTEN,   // a log: the file itself is written from its start
};

// An input file, and what it is in messages ("the --validation file").
struct input_file {
    std::string what, path;
};

// Throws usage_error when `path` is one of `inputs` (however it is named), data_error
// when it cannot be written. Devices and pipes are written directly and only need
// write permission; none of them is taken for an input. Messages start "option
// OPTION: PATH: ".
void check_output(const char* option, const std::string& path, write_kind kind, const std::vector<input_file>& inputs);

// `path` without the extension of its file name (BASE of BASE.net).
std::string without_extension(const std::string& path);

// Member k (from 1) of the ensemble saved at `out`: OUT-k.net, OUT without the
// extension of its file name, as the import's files are named after one another.
std::string member_path(const std::string& out, unsigned long k);

}  // namespace tool

#endif
