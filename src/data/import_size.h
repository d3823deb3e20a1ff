// Whether the network of an import fits: in memory, as the loader will hold it to
// (net_c::can_hold(), the one limit of both), and on the disk its files go to. The
// refusal names the network, the columns that make most of its inputs, and what
// would make it fit.
#ifndef QVR_DATA_IMPORT_SIZE_H
#define QVR_DATA_IMPORT_SIZE_H

#include <string>

#include "encoding.h"

namespace data {

// The most hidden neurons that --hidden takes.
const unsigned long MOST_HIDDEN = 100000;

// bad_data naming `data_path` unless a network of the encoding's inputs and outputs
// with `hidden` hidden neurons and `rows` samples fits in memory and, where `dir` is
// not empty, the files of the import (three such networks sharing the rows, and the
// encoding) fit in the free space of the disk that holds `dir`.
void check_size(const std::string& data_path, const encoding& e, unsigned long hidden, unsigned long rows,
                const std::string& dir);

// The bytes of the files of an import, as the network file writes its values.
unsigned long long import_file_bytes(const encoding& e, unsigned long hidden, unsigned long rows);

}  // namespace data

#endif
