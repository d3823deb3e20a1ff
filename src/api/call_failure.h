// How a call of the C library fails: its code, and the message with the detail that
// qvr_error_message gives, kept for the thread and for the network that the call
// changed; and a call's body with every exception turned into its code.
#ifndef QVR_API_CALL_FAILURE_H
#define QVR_API_CALL_FAILURE_H

#include <cstddef>
#include <new>

#include "qvr.h"
#include "io/file_error.h"

namespace qvr_api {

// A failure's message with its detail; a longer one is cut short.
const std::size_t MESSAGE_BYTES = 1024;

// The last failure of any call in this thread.
extern thread_local char thread_message[MESSAGE_BYTES];

// Records the failure `code`, with the detail that `format` makes (none where it is
// empty), as this thread's last and, where the call changed it, as the network's;
// returns `code`. errno is kept.
__attribute__((format(printf, 3, 4))) int failed(qvr_net* changed, int code, const char* format, ...);

int null_argument(qvr_net* changed, const char* name);

// A network file's failure, named by its path (or "memory").
int file_failed(const char* path, const file_error& why);

// A call's body, with any exception as its code: the core throws only bad_alloc.
template <class Body>
int guarded(qvr_net* changed, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failed(changed, QVR_ERR_MEMORY, "memory ran out");
    } catch (...) {
        return failed(changed, QVR_ERR_INTERNAL, "%s", "");
    }
}

}  // namespace qvr_api

#endif
