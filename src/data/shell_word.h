// A path or a column's name as one word of the shell, for the commands and options
// that the tools suggest, so that a suggestion pasted into a shell runs as it reads.
#ifndef QVR_DATA_SHELL_WORD_H
#define QVR_DATA_SHELL_WORD_H

#include <string>

namespace data {

// The text as it is where it holds only characters that no shell treats specially,
// else in single quotes (a quote in it written '\'').
std::string shell_word(const std::string& text);

}  // namespace data

#endif
