// The terminal layer: clearing the screen, hiding the cursor and the key test.
//
// Control sequences go to standard output only when it is a terminal, and keys
// are read only when standard input is one; a file or a pipe gets the plain path,
// so a transcript holds exactly the program's texts and a script is never eaten
// by the key test.
#ifndef QVR_CONSOLE_H
#define QVR_CONSOLE_H

enum { KEY_NONE = -1, KEY_ESCAPE = 27, KEY_OTHER = 256 };

// Looks at what standard input and output are and installs the signal handlers
// that leave the terminal as it was found on every way out. When standard input is
// a terminal, Ctrl-C never ends the program: outside the prompt and training it is
// held, for console_interrupted() to tell.
void console_start();

void console_clear();
void console_hide_cursor();
void console_show_cursor();

// Training: the terminal delivers keys at once and without echo, and Ctrl-C asks
// to stop instead of ending the program. console_keys_end() undoes both, drops
// whatever was typed and not yet read, and returns how many characters typed during
// training were ignored: every one but the Escape that stopped it, a key's escape
// sequence counted as one.
void console_keys_begin();
unsigned long console_keys_end();

// The work of a command at a terminal (net, load, save, log): the keys typed while it
// runs are neither echoed nor kept, as during training, so that none reaches the next
// line; what was typed before it began stays for the prompt.
void console_work_keys_begin();
void console_work_keys_end();


// One waiting key without blocking: KEY_NONE, KEY_ESCAPE, or KEY_OTHER for any
// other key, an escape sequence such as an arrow key included.
int console_read_key();
// Whether Ctrl-C was pressed during training, or held, since the last
// console_forget_interrupt().
bool console_interrupted();
void console_forget_interrupt();

// Around a line typed at the prompt: the line editor holds the terminal in a mode
// of its own, so every way out puts back the mode that console_prompt_begin()
// found; Ctrl-C cancels the line instead of ending the program.
void console_prompt_begin();
void console_prompt_end();

enum { PROMPT_END = -1, PROMPT_INTERRUPTED = -2, PROMPT_REDRAW = -3, PROMPT_RESIZED = -4 };
// The next byte typed at the prompt, waiting as long as it takes; PROMPT_END at the
// end of input, PROMPT_INTERRUPTED once Ctrl-C was pressed, PROMPT_REDRAW once after
// the program was continued from Ctrl-Z, PROMPT_RESIZED once after the window
// changed size.
int console_prompt_read();
// After an ESC byte at the prompt: whether no byte follows within the gap of an
// escape sequence, so that it was the Escape key alone.
bool console_escape_alone();

// Monotonic time in nanoseconds for pacing training's output and key test, to be
// called at every epoch report. Reading the clock costs as much as a tiny
// network's epoch, so it is read afresh only every so many calls, as many as take
// about a tenth of a millisecond, and the last reading is returned in between.
// console_keys_begin() starts the count again.
long long console_clock_ns();
// Monotonic time in nanoseconds, read afresh.
long long console_now_ns();
// The key test of training: console_read_key() at most once a millisecond of
// `now`, KEY_NONE in between. A test is a system call, which costs more than a
// tiny network's epoch, and a millisecond is still at once for the user.
int console_training_key(long long now);

// Whether standard output is a terminal, where the progress line is drawn.
bool console_output_is_terminal();
// Whether a direct write to standard output (console_write, console_draw_line, a
// control sequence from a signal handler) has failed.
bool console_write_failed();
// Whether standard output is a pipe whose reader has gone: nothing written from now
// on reaches anyone, so the session ends (the way out says so, with status 1).
bool console_output_closed();
// fflush(stdout), noting a reader that has gone.
void console_flush_output();
// Writes the bytes to standard output directly, past the stdio buffer.
void console_write(const char* text, unsigned long n);
// Draws `text`, which starts with a carriage return, over the whole line, so that
// nothing of a longer earlier line stays on the screen; cut to the terminal's width,
// so that it stays on one line.
void console_draw_line(const char* text, unsigned long n);
// What a signal that ends the program does first, in this order: write the output
// still pending, then remove a half-written file. Each function (null for none)
// must be async-signal-safe.
enum exit_task { EXIT_WRITE_PENDING, EXIT_REMOVE_PARTIAL_FILE, EXIT_TASKS };
void console_at_exit(exit_task task, void (*f)());

#endif
