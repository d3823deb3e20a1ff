/*
 * Ignores two write signals process-wide; programs started by exec inherit that.
 */
#include "write_signals.h"

#include <csignal>

void write_signals_ignore() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
