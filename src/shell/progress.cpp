#include "progress.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "io/format.h"

namespace {

const char FRAME_START[] = "\r  Iteration: ";
const char FRAME_MIDDLE[] = " \t Error: ";
const char FRAME_END[] = "       ";  // covers what a longer error text left

const std::size_t FRAME_MAX =
    sizeof FRAME_START + ULONG_TEXT_MAX + sizeof FRAME_MIDDLE + FIXED_TEXT_MAX + sizeof FRAME_END;

const long long FLUSH_INTERVAL_NS = 50000000;  // 20 times a second to a file or a pipe
const long long DRAW_INTERVAL_NS = 33333333;   // 30 frames a second on a terminal

// Frames for a file or a pipe, not yet written. The signal handler that ends the
// program writes what is here, so the length is published only after the bytes.
char collected[1 << 16];
volatile std::sig_atomic_t collected_length = 0;
volatile std::sig_atomic_t writing = 0;  // the collected bytes are being written right now
long long next_flush = 0;

bool terminal = false;  // frames are drawn instead of collected
// The latest frame's values, and whether the screen shows an older one.
unsigned long latest_iter = 0;
float latest_error = 0;
bool latest_unseen = false;
long long next_draw = 0;

char* append(char* out, const char* text, std::size_t n) {
    std::memcpy(out, text, n);
    return out + n;
}

// The frame's bytes at `out`; returns their end.
char* compose(char* out, unsigned long iter, float error) {
    out = append(out, FRAME_START, sizeof FRAME_START - 1);
    out = write_ulong(out, iter);
    out = append(out, FRAME_MIDDLE, sizeof FRAME_MIDDLE - 1);
    out = write_fixed(out, error);
    return append(out, FRAME_END, sizeof FRAME_END - 1);
}

void write_collected() {
    writing = 1;
    console_write(collected, (std::size_t)collected_length);
    collected_length = 0;
    writing = 0;
}

// Room for n more bytes at the end of the collected ones.
char* collect_space(std::size_t n) {
    if ((std::size_t)collected_length + n > sizeof collected) write_collected();
    return collected + collected_length;
}

// The bytes from the end of the collected ones up to `end` join them.
void publish(const char* end) {
    std::atomic_signal_fence(std::memory_order_release);
    collected_length = (std::sig_atomic_t)(end - collected);
}

// Async-signal-safe: the frames collected so far go out before the program ends.
// A write that the signal interrupted is not repeated.
void write_collected_at_exit() {
    if (!writing) console_write(collected, (std::size_t)collected_length);
}

void draw_latest() {
    char frame[FRAME_MAX];
    char* end = compose(frame, latest_iter, latest_error);
    console_draw_line(frame, (std::size_t)(end - frame));
    latest_unseen = false;
}

}  // namespace

void progress_begin() {
    std::fflush(stdout);
    terminal = console_output_is_terminal();
    latest_unseen = false;
    next_draw = 0;
    next_flush = console_clock_ns() + FLUSH_INTERVAL_NS;
    console_at_exit(EXIT_WRITE_PENDING, write_collected_at_exit);
}

void progress_frame(unsigned long iter, float error, long long now) {
    if (terminal) {
        latest_iter = iter;
        latest_error = error;
        latest_unseen = true;
        if (now < next_draw) return;
        draw_latest();
        next_draw = now + DRAW_INTERVAL_NS;
        return;
    }
    publish(compose(collect_space(FRAME_MAX), iter, error));
    if (now < next_flush) return;
    write_collected();
    next_flush = now + FLUSH_INTERVAL_NS;
}

void progress_text(const char* text) {
    if (terminal) {
        if (latest_unseen) draw_latest();
        console_write(text, std::strlen(text));
        return;
    }
    std::size_t n = std::strlen(text);
    publish(append(collect_space(n), text, n));
}

void progress_end() {
    if (terminal && latest_unseen) draw_latest();
    if (collected_length > 0) write_collected();
    console_at_exit(EXIT_WRITE_PENDING, nullptr);
}
