// What a qvr_encoding handle holds: the encoding as the import wrote it, read once and
// never changed, so that threads may share it.
#ifndef QVR_API_ENCODING_HANDLE_H
#define QVR_API_ENCODING_HANDLE_H

#include <string>

#include "data/encoding.h"

struct qvr_encoding {
    data::encoding encoding;
    std::string path;  // the file it was read from, for the messages about it
};

#endif
