// A network as one self-contained C99 header (also valid C++17): the sizes, the
// biases and weights as exact hexadecimal float constants, and one reentrant
// function PREFIX_run that computes what the program's `run` computes, bit for bit.
#ifndef QVR_EXPORT_C_HEADER_H
#define QVR_EXPORT_C_HEADER_H

#include <string>

#include "encoding.h"
#include "layers.h"

// The text of the header. `prefix` begins every name (is_c_identifier); `origin`
// is the network file's name, for the header's opening comment; with `enc`, the
// network's encoding, the header also classifies raw rows (c_classify.h). Throws
// tool::data_error when a layer is too large for a C int.
std::string c_header(const layers& net, const std::string& prefix, const std::string& origin,
                     const data::encoding* enc);

// A float as a C constant that is exactly that float: a hexadecimal literal with the
// f suffix, or INFINITY or NAN from <math.h> with their sign.
std::string c_float(float v);

#endif
