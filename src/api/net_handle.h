// What a qvr_net handle holds: the network, and the message of the last call that
// failed on it.
#ifndef QVR_API_NET_HANDLE_H
#define QVR_API_NET_HANDLE_H

#include "call_failure.h"
#include "core/net.h"

struct qvr_net {
    net_c net;
    char message[qvr_api::MESSAGE_BYTES] = "";  // the last failure of a call that changed the network
};

#endif
