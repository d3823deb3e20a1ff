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
// that leave the terminal as it was found on every way out.
void console_start();

// A function for the handlers of the signals that end the program to call just
// before it goes, such as one removing a half-written file; async-signal-safe.
void console_set_exit_cleanup(void (*cleanup)());

void console_clear();
void console_hide_cursor();
void console_show_cursor();

// Training: the terminal delivers keys at once and without echo, and Ctrl-C asks
// to stop instead of ending the program. console_keys_end() undoes both.
void console_keys_begin();
void console_keys_end();

// One waiting key without blocking: KEY_NONE, KEY_ESCAPE, or KEY_OTHER for any
// other key, an escape sequence such as an arrow key included.
int console_read_key();
// Whether Ctrl-C was pressed since console_keys_begin().
bool console_interrupted();

#endif
