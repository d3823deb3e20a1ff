#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace {

// The only control sequences the program writes (ECMA-48 control functions and the
// cursor-visibility private mode that every terminal emulator in use understands).
const char ERASE_AND_HOME[] = "\x1b[2J\x1b[H";  // ED 2: erase the display; CUP: cursor to row 1, column 1
const char HIDE_CURSOR[] = "\x1b[?25l";         // private mode 25 reset: cursor invisible
const char SHOW_CURSOR[] = "\x1b[?25h";         // private mode 25 set: cursor visible

// How long the bytes of one escape sequence may be apart; a lone ESC is the Escape key.
const int SEQUENCE_GAP_MS = 50;

bool stdout_is_tty = false;  // control sequences are written only then
bool stdin_is_tty = false;   // keys are read only then

// Shared with the signal handler.
volatile std::sig_atomic_t cursor_hidden = 0;    // HIDE_CURSOR was written and not undone
volatile std::sig_atomic_t keys_mode = 0;        // the terminal is in the training mode below
volatile std::sig_atomic_t training = 0;         // Ctrl-C asks to stop instead of ending
volatile std::sig_atomic_t interrupt_seen = 0;   // Ctrl-C came during training
std::atomic<void (*)()> exit_cleanup{nullptr};   // see console_set_exit_cleanup()
struct termios saved_mode;                       // standard input's mode before training
struct termios training_mode;                    // and while training

void write_raw(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w <= 0) return;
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
    if (cursor_hidden) {
        write_raw(SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
        cursor_hidden = 0;
    }
}

void install_handler(int sig);

// Ctrl-Z: the shell gets the terminal as it was found while the program is stopped,
// and training gets its own mode and hidden cursor back when it continues.
void on_suspend(int sig) {
    int was_keys_mode = keys_mode, was_hidden = cursor_hidden;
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
}

void on_signal(int sig) {
    if (sig == SIGINT && training) {
        interrupt_seen = 1;
        return;
    }
    if (void (*cleanup)() = exit_cleanup.load()) cleanup();
    restore_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered with its default action once this handler returns
}

void install_handler(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction sa = {};
    sa.sa_handler = sig == SIGTSTP ? on_suspend : on_signal;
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) install_handler(sig);
}

void console_set_exit_cleanup(void (*cleanup)()) { exit_cleanup = cleanup; }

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

void console_keys_begin() {
    interrupt_seen = 0;
    training = 1;
    if (!stdin_is_tty || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    training_mode = saved_mode;
    training_mode.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl-C still raises SIGINT
    training_mode.c_cc[VMIN] = 0;
    training_mode.c_cc[VTIME] = 0;
    keys_mode = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &training_mode) != 0) keys_mode = 0;
}

void console_keys_end() {
    leave_keys_mode();
    training = 0;
    interrupt_seen = 0;
}

int console_read_key() {
    if (!keys_mode) return KEY_NONE;
    int c = read_byte(0);
    if (c < 0) return KEY_NONE;
    if (c != KEY_ESCAPE) return KEY_OTHER;
    int next = read_byte(SEQUENCE_GAP_MS);
    if (next < 0) return KEY_ESCAPE;
    skip_sequence(next);
    return KEY_OTHER;
}

bool console_interrupted() { return interrupt_seen != 0; }
