// Which separator a CSV file uses, told from its first records: a comma, a
// semicolon, a tab or '|' where each record has the same number of fields by it
// (two at least; the one that gives the most fields, the earlier in that order when
// two give as many), else runs of blanks where they part each record into as many
// fields. The header may have one field fewer, as over a column of row names, where
// no separator parts it as it parts the rows. Quotes are followed as the reader
// follows them, so a quoted separator counts for nothing.
#ifndef QVR_DATA_SEPARATOR_H
#define QVR_DATA_SEPARATOR_H

#include <string>
#include <string_view>

namespace data {

// The separator of a file's start; where no candidate parts its records alike, the
// one that parts the first record into the most fields, else a comma, so that the
// reader's message names what the file seems to use.
char detect_separator(std::string_view start);

// The same for the file at path, from its first 64 KiB; bad_data when it cannot be
// read.
char detect_separator_of(const std::string& path);

}  // namespace data

#endif
