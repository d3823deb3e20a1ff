// The part of an exported header that classifies raw feature values: the columns'
// scaling as the import recorded it in BASE.encoding, the class names, and
// PREFIX_classify, which scales, runs the network and picks the class.
#ifndef QVR_EXPORT_C_CLASSIFY_H
#define QVR_EXPORT_C_CLASSIFY_H

#include <string>

#include "data/encoding.h"

// The header's parts that classify: the sizes (PREFIX_FEATURES, PREFIX_CLASSES), the
// declarations of the form for several files, and the tables and functions, which
// follow PREFIX_run.
struct c_classify_text {
    std::string sizes;
    std::string declarations;
    std::string definitions;
};
c_classify_text c_classify(const data::encoding& enc, const std::string& prefix);

// `s` as a C string literal: quotes, backslashes, '?' (no trigraph can form) and
// every byte outside printable ASCII escaped, the last as three octal digits.
std::string c_string(const std::string& s);

#endif
