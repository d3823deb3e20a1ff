#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tool {

namespace {

const std::chrono::milliseconds TERMINAL_PERIOD(100);
const std::chrono::seconds PLAIN_PERIOD(10);

// The columns of the terminal `out` is, 0 when it does not say.
int columns_of(std::FILE* out) {
    struct winsize w;
    return ioctl(fileno(out), TIOCGWINSZ, &w) == 0 ? w.ws_col : 0;
}

}  // namespace

// Short of the last column: a line that reached it would wrap, or leave the cursor
// waiting to wrap, and every redraw would scroll the screen. The width is asked at
// every draw, so that a new window size counts from the next one on.
std::string progress_line::fitting(const std::string& text) const {
    int columns = columns_of(out);
    if (columns <= 0 || text.size() < (size_t)columns) return text;
    return text.substr(0, (size_t)columns - 1);
}

// The first plain line waits a whole period: short work prints none.
progress_line::progress_line(std::FILE* out)
    : out(out), terminal(isatty(fileno(out)) != 0), next(clock::now() + (terminal ? clock::duration(0) : PLAIN_PERIOD)) {}

bool progress_line::due() const { return clock::now() >= next; }

void progress_line::show(const std::string& text) {
    clock::time_point now = clock::now();
    if (now < next) return;
    if (terminal) {
        std::fprintf(out, "\r%s\033[K", fitting(text).c_str());
        next = now + TERMINAL_PERIOD;
        drawn = true;
    } else {
        std::fprintf(out, "%s\n", text.c_str());
        next = now + PLAIN_PERIOD;
    }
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
