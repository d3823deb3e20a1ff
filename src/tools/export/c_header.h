// A network as one self-contained C header (C89 to C17, C++98 to C++17): the sizes,
// the biases and weights as exact decimal float constants, one reentrant function
// PREFIX_run that computes what the program's `run` computes, bit for bit, under
// every compiler mode it compiles in, and PREFIX_selftest.
#ifndef QVR_EXPORT_C_HEADER_H
#define QVR_EXPORT_C_HEADER_H

#include <string>

#include "data/encoding.h"
#include "layers.h"

// The text of the header. `prefix` begins every name (is_c_identifier); `origin`
// is the network file's name, for the header's opening comment; with `enc`, the
// network's encoding, the header also classifies raw rows (c_classify.h). Throws
// tool::data_error when a layer is too large for a C int.
std::string c_header(const layers& net, const std::string& prefix, const std::string& origin,
                     const data::encoding* enc);

// A float as a C constant that is exactly that float: nine significant decimal
// digits with the f suffix, or an infinity or a NaN made from C89's HUGE_VAL.
std::string c_float(float v);

#endif
