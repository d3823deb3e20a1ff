#include "line_editor.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <editline/readline.h>

#include "console.h"

namespace {

// Key bindings that would otherwise depend on the terminal's own settings (stty).
const char* const BINDINGS[] = {
    "bind ^W ed-delete-prev-word",
    "bind ^U em-kill-line",
};

// The character set of the user's terminal, taken from the environment's LC_CTYPE
// and used only while a line is typed: the program itself stays in the C locale,
// where the editor could not show or keep a character beyond ASCII.
locale_t terminal_charset = (locale_t)0;

completer complete_line = nullptr;  // what Tab offers on the line being typed, if anything
bool line_cancelled = false;        // Ctrl-C came while the line was typed
std::string rest;                   // what the shell has not yet taken of the line last typed
std::vector<const char*> offered;   // the candidates of the current Tab
size_t line_room = 0;               // characters that the caller takes as one line
size_t word_start = 0;              // where the word that Tab completes starts in the line
size_t next_offered = 0;            // where the search for the next match goes on

// The editor's source of keys, one character of the terminal's set a call: the
// console's wait, which Ctrl-C, Ctrl-Z and a new window size interrupt.
int next_key(FILE*) {
    std::mbstate_t state{};
    for (;;) {
        int c = console_prompt_read();
        if (c == PROMPT_REDRAW) {
            rl_forced_update_display();
            continue;
        }
        if (c == PROMPT_RESIZED) {
            rl_resize_terminal();  // the line is drawn for the new width from the next key on
            continue;
        }
        if (c == PROMPT_INTERRUPTED) line_cancelled = true;
        if (c < 0) return EOF;  // the editor's end of input ends the line at once
        // Escape alone means nothing at the prompt; passed on, the editor would take it
        // for the prefix of a key and eat the next character typed.
        if (c == KEY_ESCAPE && console_escape_alone()) continue;
        char byte = (char)c;
        wchar_t w;
        size_t n = std::mbrtowc(&w, &byte, 1, &state);
        if (n == (size_t)-2) continue;  // more bytes of this character to come
        if (n == (size_t)-1) {
            state = std::mbstate_t{};  // not a character of the set: dropped
            continue;
        }
        return (int)w;
    }
}

// Runs the editor's calls in the terminal's character set.
struct in_terminal_charset {
    locale_t before = (locale_t)0;
    in_terminal_charset() {
        if (terminal_charset != (locale_t)0) before = uselocale(terminal_charset);
    }
    ~in_terminal_charset() {
        if (before != (locale_t)0) uselocale(before);
    }
};

// The candidates that begin with `text`, one a call; state 0 starts the search.
char* next_match(const char* text, int state) {
    if (state == 0) next_offered = 0;
    size_t n = std::strlen(text);
    while (next_offered < offered.size()) {
        const char* word = offered[next_offered++];
        if (std::strncmp(word, text, n) == 0) return strdup(word);
    }
    return nullptr;
}

std::vector<std::string> words_of(const char* s, size_t length) {
    std::vector<std::string> words;
    size_t k = 0;
    for (;;) {
        while (k < length && std::isspace((unsigned char)s[k])) k++;
        if (k == length) return words;
        size_t start = k;
        while (k < length && !std::isspace((unsigned char)s[k])) k++;
        words.emplace_back(s + start, k - start);
    }
}

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_blank(const char* s) {
    for (; *s != '\0'; s++)
        if (std::isspace((unsigned char)*s)) return true;
    return false;
}

// The editor's file names that a command can take: a name with a blank, a tab or a
// newline in it would be cut into several words, and one that ends past the room of
// a line would be cut into two lines.
char* next_usable_file_name(const char* text, int state) {
    for (;;) {
        char* name = rl_filename_completion_function(text, state);
        if (name == nullptr || (!has_blank(name) && word_start + std::strlen(name) <= line_room)) return name;
        std::free(name);
        state = 1;
    }
}

// The editor's file names, except that a name completed whole ends in '/' instead of
// a blank when it is a directory, so that the next Tab goes on inside it. A name that
// starts with '~' is completed to nothing: the commands take names as typed, and
// would not find "~/x" in the home directory.
char** complete_file_name(const char* text) {
    if (text[0] == '~') return nullptr;
    // matches[0] is what the word becomes; one match may stand beside it once more.
    char** matches = rl_completion_matches(text, next_usable_file_name);
    bool one = matches != nullptr &&
               (matches[1] == nullptr || (matches[2] == nullptr && std::strcmp(matches[0], matches[1]) == 0));
    if (!one || !is_directory(matches[0])) return matches;
    size_t n = std::strlen(matches[0]);
    if (n > 0 && matches[0][n - 1] == '/') {
        rl_completion_append_character = '\0';
        return matches;
    }
    char* with_slash = static_cast<char*>(std::realloc(matches[0], n + 2));
    if (with_slash == nullptr) return matches;
    with_slash[n] = '/';
    with_slash[n + 1] = '\0';
    matches[0] = with_slash;
    rl_completion_append_character = '\0';
    return matches;
}

char** complete(const char* text, int start, int) {
    completion c{completion::NOTHING, {}};
    if (complete_line != nullptr) c = complete_line(words_of(rl_line_buffer, (size_t)start));
    word_start = (size_t)start;
    rl_attempted_completion_over = 1;
    rl_completion_append_character = ' ';
    if (c.kind == completion::FILE_NAMES) return complete_file_name(text);
    if (c.kind != completion::WORDS) return nullptr;
    offered = c.words;
    return rl_completion_matches(text, next_match);
}

bool has_word(const char* s) {
    for (; *s != '\0'; s++)
        if (!std::isspace((unsigned char)*s)) return true;
    return false;
}

// Reads a whole line into `rest`, newline added; false at the end of input.
bool read_typed_line(const char* prompt) {
    for (;;) {
        std::fflush(stdout);
        line_cancelled = false;
        console_prompt_begin();
        char* typed;
        {
            in_terminal_charset charset;
            typed = readline(prompt);
        }
        console_prompt_end();
        if (typed != nullptr) {
            if (has_word(typed)) add_history(typed);
            rest = typed;
            rest += '\n';
            std::free(typed);
            return true;
        }
        if (!line_cancelled) return false;
        std::fputs("\n", stdout);  // the discarded line stays in view above the fresh prompt
    }
}

}  // namespace

bool line_editor_usable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void line_editor_start() {
    static bool started = false;
    if (started) return;
    started = true;
    rl_readline_name = "qvr";
    // Signals are the console's: its handlers restore the terminal on every way out
    // and tell Ctrl-C at the prompt from Ctrl-C during training.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_getc_function = next_key;
    rl_attempted_completion_function = complete;
    terminal_charset = newlocale(LC_CTYPE_MASK, "", (locale_t)0);  // the other categories stay C
    in_terminal_charset charset;
    rl_initialize();
    for (const char* b : BINDINGS) rl_parse_and_bind(b);
}

bool line_editor_gets(const char* prompt, completer complete, char* buf, int size) {
    complete_line = complete;
    line_room = (size_t)size - 1;
    if (rest.empty()) {
        if (!read_typed_line(prompt)) return false;
    } else {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
    }
    size_t n = std::min(rest.size(), (size_t)size - 1);
    std::memcpy(buf, rest.data(), n);
    buf[n] = '\0';
    rest.erase(0, n);
    return true;
}
