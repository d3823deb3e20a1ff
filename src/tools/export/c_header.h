// A network as one self-contained C header (C89 to C17, C++98 to C++17): the sizes,
// the biases and weights as exact decimal float constants, one reentrant function
// PREFIX_run that computes what the program's `run` computes, bit for bit, under
// every compiler mode it compiles in, and PREFIX_selftest. An ensemble's header
// holds every member's tables and PREFIX_run gives their mean.
#ifndef QVR_EXPORT_C_HEADER_H
#define QVR_EXPORT_C_HEADER_H

#include <string>

#include "data/encoding.h"
#include "layers.h"

// The text of the header of a network, or of an ensemble (several members, one
// function PREFIX_run that gives the mean of their outputs as core/ensemble.h
// defines it). `prefix` begins every name (is_c_identifier); `origin` is the model
// file's name, for the header's opening comment; with `enc`, the model's encoding,
// the header also classifies raw rows (c_classify.h). Throws tool::data_error when
// a layer is too large for a C int.
std::string c_header(const exported_model& model, const std::string& prefix, const std::string& origin,
                     const data::encoding* enc);

// A float as a C constant that is exactly that float: nine significant decimal
// digits with the f suffix, or an infinity or a NaN made from C89's HUGE_VAL.
std::string c_float(float v);

#endif
