#include "console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

namespace {

// The only control sequences the program writes (ECMA-48 control functions and the
// cursor-visibility private mode that every terminal emulator in use understands).
const char ERASE_AND_HOME[] = "\x1b[2J\x1b[H";  // ED 2: erase the display; CUP: cursor to row 1, column 1
const char HIDE_CURSOR[] = "\x1b[?25l";         // private mode 25 reset: cursor invisible
const char SHOW_CURSOR[] = "\x1b[?25h";         // private mode 25 set: cursor visible
const char ERASE_LINE[] = "\x1b[2K";             // EL 2: erase the whole line, the cursor stays

// How long the bytes of one escape sequence may be apart; a lone ESC is the Escape key.
const int SEQUENCE_GAP_MS = 50;
const long long KEY_TEST_INTERVAL_NS = 1000000;  // training tests for a key once a millisecond
long long next_key_test = 0;
unsigned long ignored_keys = 0;  // typed since the keys mode began and not Escape that stopped
std::string typed_ahead;         // typed before a command's work began, for the prompt

// The pacing clock: a reading, and how many calls it still serves.
const long long CLOCK_READING_SPAN_NS = 100000;  // a reading is at most about this old
const unsigned CLOCK_STRIDE_MAX = 1024;
long long clock_reading = 0;
unsigned clock_stride = 1;      // calls that one reading serves
unsigned clock_calls_left = 0;  // of the current reading

bool stdout_is_tty = false;  // control sequences are written only then
bool stdin_is_tty = false;   // keys are read only then, and Ctrl-C never ends the program

// Shared with the signal handler.
volatile std::sig_atomic_t cursor_hidden = 0;    // HIDE_CURSOR was written and not undone
volatile std::sig_atomic_t keys_mode = 0;        // the terminal is in the training mode below
volatile std::sig_atomic_t training = 0;         // Ctrl-C asks to stop instead of ending
volatile std::sig_atomic_t holding = 0;          // Ctrl-C is held for the command instead of ending
volatile std::sig_atomic_t interrupt_seen = 0;   // Ctrl-C came during training or was held
volatile std::sig_atomic_t write_failed = 0;     // a direct write to standard output failed
volatile std::sig_atomic_t output_closed = 0;    // standard output's reader has gone (EPIPE)
std::atomic<void (*)()> exit_tasks[EXIT_TASKS];  // see console_at_exit()
struct termios saved_mode;                       // standard input's mode before training
struct termios training_mode;                    // and while training

// The line editor's share: it puts the terminal in a mode of its own while a line is typed.
volatile std::sig_atomic_t at_prompt = 0;           // a line is being typed; prompt_saved_mode is valid
volatile std::sig_atomic_t prompt_interrupted = 0;  // Ctrl-C came while it was typed
volatile std::sig_atomic_t prompt_continued = 0;    // continued after Ctrl-Z: the line needs redrawing
volatile std::sig_atomic_t prompt_resized = 0;      // the window changed size while the line was typed
struct termios prompt_saved_mode;                   // standard input's mode before the editor took it

void write_raw(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w < 0 && errno == EPIPE) output_closed = 1;
            write_failed = 1;
            return;
        }
        s += w;
        n -= (size_t)w;
    }
}

// Async-signal-safe, as restore_terminal() below: only tcsetattr.
void leave_keys_mode() {
    if (keys_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        keys_mode = 0;
    }
}

// Async-signal-safe: only tcsetattr and write.
void restore_terminal() {
    leave_keys_mode();
    if (at_prompt) tcsetattr(STDIN_FILENO, TCSANOW, &prompt_saved_mode);
    if (cursor_hidden) {
        write_raw(SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
        cursor_hidden = 0;
    }
}

void install_handler(int sig);

// Ctrl-Z: the shell gets the terminal as it was found while the program is stopped,
// and training gets its own mode and hidden cursor back when it continues.
// At the prompt the editor's mode is put back, and the editor told to redraw its line.
void on_suspend(int sig) {
    int saved_errno = errno;
    int was_keys_mode = keys_mode, was_hidden = cursor_hidden;
    struct termios editor_mode;
    bool was_editing = at_prompt && tcgetattr(STDIN_FILENO, &editor_mode) == 0;
    restore_terminal();
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);  // stops here until continued
    install_handler(sig);
    if (was_keys_mode && tcsetattr(STDIN_FILENO, TCSANOW, &training_mode) == 0) keys_mode = 1;
    if (was_hidden) {
        write_raw(HIDE_CURSOR, sizeof HIDE_CURSOR - 1);
        cursor_hidden = 1;
    }
    if (was_editing) {
        tcsetattr(STDIN_FILENO, TCSANOW, &editor_mode);
        prompt_continued = 1;
    }
    errno = saved_errno;
}

void on_signal(int sig) {
    if (sig == SIGINT && training) {
        interrupt_seen = 1;
        return;
    }
    if (sig == SIGINT && at_prompt) {
        prompt_interrupted = 1;
        return;
    }
    if (sig == SIGINT && holding) {
        interrupt_seen = 1;
        return;
    }
    for (auto& task : exit_tasks)
        if (void (*f)() = task.load()) f();
    restore_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered with its default action once this handler returns
}

// A new window size matters only to the line editor.
void on_resize(int) {
    if (at_prompt) prompt_resized = 1;
}

void install_handler(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction sa = {};
    sa.sa_handler = sig == SIGTSTP ? on_suspend : sig == SIGWINCH ? on_resize : on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void write_sequence(const char* s) {
    std::fputs(s, stdout);
    std::fflush(stdout);
}

// The next byte of standard input if one arrives within timeout_ms, else -1.
int read_byte(int timeout_ms) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

// Consumes the rest of an escape sequence whose byte after ESC was `first`:
// CSI (ESC [ parameters final) or SS3 (ESC O x); anything else was a two-byte key.
void skip_sequence(int first) {
    if (first == 'O') {
        read_byte(SEQUENCE_GAP_MS);
    } else if (first == '[') {
        for (;;) {
            int c = read_byte(SEQUENCE_GAP_MS);
            if (c < 0 || (c >= 0x40 && c <= 0x7e)) return;
        }
    }
}

}  // namespace

void console_start() {
    stdout_is_tty = isatty(STDOUT_FILENO);
    stdin_is_tty = isatty(STDIN_FILENO);
    // At a terminal the session is the user's: Ctrl-C must not lose it. From a
    // pipe or a file it ends the program, as it ends any filter.
    holding = stdin_is_tty;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) install_handler(sig);
}

void console_clear() {
    if (stdout_is_tty) write_sequence(ERASE_AND_HOME);
}

void console_hide_cursor() {
    if (!stdout_is_tty) return;
    write_sequence(HIDE_CURSOR);
    cursor_hidden = 1;
}

void console_show_cursor() {
    if (!stdout_is_tty) return;
    write_sequence(SHOW_CURSOR);
    cursor_hidden = 0;
}

namespace {

// Keys arrive at once and without echo; nothing typed is lost by the change.
void enter_keys_mode() {
    ignored_keys = 0;
    if (!stdin_is_tty || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    training_mode = saved_mode;
    training_mode.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl-C still raises SIGINT
    training_mode.c_cc[VMIN] = 0;
    training_mode.c_cc[VTIME] = 0;
    keys_mode = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &training_mode) != 0) keys_mode = 0;
}

// A character of the user's: every byte but the continuation bytes of UTF-8.
bool starts_character(int byte) { return (byte & 0xc0) != 0x80; }

unsigned long characters_in(const char* s, size_t n) {
    unsigned long count = 0;
    for (size_t k = 0; k < n; k++) count += starts_character((unsigned char)s[k]);
    return count;
}

// Reads whatever is typed and still unread, in the keys mode, onto `into`.
void read_typed_keys(std::string& into) {
    char buf[256];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return;
        into.append(buf, (size_t)n);
    }
}

// Drops whatever is typed and still unread, and what a command's work kept for the
// prompt, counting it into ignored_keys, so that no part of a line is left for the
// prompt.
void drop_typed_keys() {
    read_typed_keys(typed_ahead);
    tcflush(STDIN_FILENO, TCIFLUSH);
    ignored_keys += characters_in(typed_ahead.data(), typed_ahead.size());
    typed_ahead.clear();
}

}  // namespace

void console_keys_begin() {
    next_key_test = 0;
    clock_stride = 1;
    clock_calls_left = 0;
    training = 1;
    enter_keys_mode();
}

unsigned long console_keys_end() {
    if (keys_mode) drop_typed_keys();
    leave_keys_mode();
    training = 0;
    return ignored_keys;
}

// What was typed before the work began, a pasted session say, is kept for the prompt.
void console_work_keys_begin() {
    if (!stdout_is_tty) return;  // then lines are read as typed, where no key is special
    enter_keys_mode();
    if (keys_mode) read_typed_keys(typed_ahead);
}

void console_work_keys_end() {
    if (!keys_mode) return;
    std::string kept;
    kept.swap(typed_ahead);
    drop_typed_keys();
    typed_ahead.swap(kept);
    leave_keys_mode();
}

bool console_escape_alone() {
    if (!typed_ahead.empty()) return false;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, SEQUENCE_GAP_MS) == 0;
}

int console_read_key() {
    if (!keys_mode) return KEY_NONE;
    int c = read_byte(0);
    if (c < 0) return KEY_NONE;
    if (c != KEY_ESCAPE) {
        ignored_keys += starts_character(c);
        return KEY_OTHER;
    }
    int next = read_byte(SEQUENCE_GAP_MS);
    if (next < 0) return KEY_ESCAPE;
    skip_sequence(next);
    ignored_keys++;  // an arrow or another key's sequence is one key
    return KEY_OTHER;
}

bool console_interrupted() { return interrupt_seen != 0; }

void console_forget_interrupt() { interrupt_seen = 0; }

void console_prompt_begin() {
    prompt_interrupted = 0;
    prompt_continued = 0;
    prompt_resized = 0;
    if (tcgetattr(STDIN_FILENO, &prompt_saved_mode) == 0) at_prompt = 1;
}

void console_prompt_end() { at_prompt = 0; }

int console_prompt_read() {
    // The flags are tested with the signals blocked and ppoll unblocks them while it
    // waits, so a signal that comes in between still ends the wait.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTSTP);
    sigaddset(&block, SIGWINCH);
    for (;;) {
        sigprocmask(SIG_BLOCK, &block, &old);
        int event = prompt_interrupted ? PROMPT_INTERRUPTED
                    : prompt_continued ? PROMPT_REDRAW
                    : prompt_resized   ? PROMPT_RESIZED
                                       : 0;
        if (event == PROMPT_REDRAW) prompt_continued = 0;
        if (event == PROMPT_RESIZED) prompt_resized = 0;
        if (event == 0 && !typed_ahead.empty()) {
            sigprocmask(SIG_SETMASK, &old, nullptr);
            unsigned char c = (unsigned char)typed_ahead.front();
            typed_ahead.erase(0, 1);
            return c;
        }
        if (event == 0) {
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            if (ppoll(&p, 1, nullptr, &old) < 0 && errno != EINTR) event = PROMPT_END;
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (event != 0) return event;
        if (prompt_interrupted || prompt_continued || prompt_resized) continue;
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return PROMPT_END;  // end of input or a hangup
    }
}

long long console_now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The stride doubles while readings come faster than half the span and starts at 1
// again as soon as one comes later than twice the span.
long long console_clock_ns() {
    if (clock_calls_left > 0) {
        clock_calls_left--;
        return clock_reading;
    }
    long long now = console_now_ns();
    long long span = now - clock_reading;
    if (span > 2 * CLOCK_READING_SPAN_NS)
        clock_stride = 1;
    else if (span < CLOCK_READING_SPAN_NS / 2 && clock_stride < CLOCK_STRIDE_MAX)
        clock_stride *= 2;
    clock_reading = now;
    clock_calls_left = clock_stride - 1;
    return now;
}

int console_training_key(long long now) {
    if (now < next_key_test) return KEY_NONE;
    next_key_test = now + KEY_TEST_INTERVAL_NS;
    return console_read_key();
}

bool console_output_is_terminal() { return stdout_is_tty; }

bool console_write_failed() { return write_failed != 0; }

bool console_output_closed() { return output_closed != 0; }

void console_flush_output() {
    if (std::fflush(stdout) != 0 && errno == EPIPE) output_closed = 1;
}

void console_write(const char* text, unsigned long n) { write_raw(text, n); }

namespace {

const int TAB_STOP = 8;

// How many bytes of the line `text` (after its carriage return) fit before the last
// column of a terminal `columns` wide: a line that reached it would wrap, or leave
// the cursor waiting to wrap, and every redraw would scroll the screen. 0 columns
// (not known) cuts nothing.
unsigned long fitting_length(const char* text, unsigned long n, int columns) {
    if (columns <= 0) return n;
    int column = 0;
    for (unsigned long k = 1; k < n; k++) {
        column = text[k] == '\t' ? (column / TAB_STOP + 1) * TAB_STOP : column + 1;
        if (column > columns - 1) return k;
    }
    return n;
}

int terminal_columns() {
    struct winsize w;
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 ? w.ws_col : 0;
}

}  // namespace

// The carriage return, the erase and the rest of the line in one write, so that the
// terminal never shows the line blank. The width is asked at every draw, so that a
// new window size counts from the next frame on.
void console_draw_line(const char* text, unsigned long n) {
    char line[256];
    const unsigned long erase = sizeof ERASE_LINE - 1;
    if (n == 0 || n + erase > sizeof line) {
        write_raw(text, n);
        return;
    }
    n = fitting_length(text, n, terminal_columns());
    line[0] = text[0];
    std::memcpy(line + 1, ERASE_LINE, erase);
    std::memcpy(line + 1 + erase, text + 1, n - 1);
    write_raw(line, n + erase);
}

void console_at_exit(exit_task task, void (*f)()) { exit_tasks[task] = f; }
