#include "work_progress.h"

#include <cstdio>

#include "console.h"
#include "io/work_meter.h"

namespace {

const long long SHOW_AFTER_NS = 1000000000;   // quicker work shows nothing
const long long DRAW_INTERVAL_NS = 200000000;  // five redraws a second
const char FRAME[] = "\r  %s ... %llu%%";
const char ERASE[] = "\r";  // drawn over the whole line, so it erases it

const char* label = nullptr;  // of the work under way, null between commands
long long started = 0;
long long next_draw = 0;
bool shown = false;  // the line shows the progress

void draw(unsigned long long done, unsigned long long total) {
    unsigned long long percent = total == 0 || done >= total ? 100 : done * 100 / total;
    char frame[128];
    int n = std::snprintf(frame, sizeof frame, FRAME, label, percent);
    if (n <= 0) return;
    console_draw_line(frame, (unsigned long)n < sizeof frame ? (unsigned long)n : sizeof frame - 1);
    shown = true;
}

bool watch(unsigned long long done, unsigned long long total) {
    if (console_interrupted()) return false;
    if (label == nullptr || !console_output_is_terminal()) return true;
    long long now = console_now_ns();
    if (now - started < SHOW_AFTER_NS || now < next_draw) return true;
    draw(done, total);
    next_draw = now + DRAW_INTERVAL_NS;
    return true;
}

}  // namespace

void work_progress_start() { set_work_watcher(watch); }

void work_progress_begin(const char* what) {
    std::fflush(stdout);  // the frames go past the stdio buffer
    label = what;
    started = console_now_ns();
    next_draw = 0;
    shown = false;
    console_work_keys_begin();
}

// The terminal echoes Ctrl-C as "^C" where the cursor is: that goes with the line.
void work_progress_end() {
    console_work_keys_end();
    if (shown || (console_interrupted() && console_output_is_terminal())) console_draw_line(ERASE, sizeof ERASE - 1);
    label = nullptr;
    shown = false;
}
