/*
 * Writes progress text to a stream at a limited rate, with `next` as the earliest time of the next
 * write: due() compares against it, show() compares again and moves it on, and finish() clears
 * what a terminal still shows.
 */
#include "progress_line.h"

#include <unistd.h>

namespace tool {

namespace {

const std::chrono::milliseconds TERMINAL_PERIOD(100);
const std::chrono::seconds PLAIN_PERIOD(10);

}  // namespace

// The first plain line waits a whole period: short work prints none.
progress_line::progress_line(std::FILE* out)
    : out(out), terminal(isatty(fileno(out)) != 0), next(clock::now() + (terminal ? clock::duration(0) : PLAIN_PERIOD)) {}

bool progress_line::due() const { return clock::now() >= next; }

void progress_line::show(const std::string& text) {
    clock::time_point now = clock::now();
    if (now < next) return;
    if (terminal) {
        std::fprintf(out, "\r%s\033[K", text.c_str());
        next = now + TERMINAL_PERIOD;
        drawn = true;
    } else {
        std::fprintf(out, "%s\n", text.c_str());
        next = now + PLAIN_PERIOD;
    }
    // A terminal's line has no newline that could push it out of the buffer.
    std::fflush(out);
}

void progress_line::finish() {
    // With nothing drawn there is nothing to erase, so a second finish() sends no control
    // sequence.
    if (terminal && drawn) std::fputs("\r\033[K", out);
    drawn = false;
    std::fflush(out);
}

}  // namespace tool
