// Line editing and history for a person at a terminal, over libedit's
// readline-compatible interface: the arrow keys, Home/End and the usual control
// keys edit, Up and Down recall the lines of this session, Tab completes.
//
// Only for a terminal on both standard input and output; input from a pipe or a
// file is read by the shell's plain reader, byte for byte as always. Nothing is
// kept between runs: there is no history file.
#ifndef QVR_LINE_EDITOR_H
#define QVR_LINE_EDITOR_H

#include <string>
#include <vector>

// What Tab offers for the word under the cursor.
struct completion {
    enum kind_t { NOTHING, WORDS, FILE_NAMES } kind;
    std::vector<const char*> words;  // for WORDS: every candidate; those that fit the typed start are offered
};

// Tells what may stand after the words before the cursor's word.
using completer = completion (*)(const std::vector<std::string>& words_before);

// Whether standard input and output are both terminals, so the editor can be used.
bool line_editor_usable();

// Sets the editor up, once per process.
void line_editor_start();

// As fgets(buf, size, stdin) on what the user types after `prompt`, with `complete`
// serving Tab (nothing is completed when it is null): at most size - 1
// characters, the newline kept when it fits. The rest of a longer line is what the
// next calls return, each after the prompt, without waiting for the user. Ctrl-C
// discards the line being typed and asks again; false at the end of input (Ctrl-D
// on an empty line).
bool line_editor_gets(const char* prompt, completer complete, char* buf, int size);

#endif
