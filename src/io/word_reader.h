// Reading a network file word by word. The three readings take what scanf's %*s, %lu
// and %f take from the same text, so that every file loads as it always has; unlike
// scanf, a word or a run of blanks has a bounded length, so that an endless or binary
// input (/dev/zero, a pipe that never ends) fails at once instead of being read
// forever, and the reader counts lines, so that a failure can say where it is.
// A value written as a plain decimal, as a saved file writes every value, is read by a
// fast path that gives the same float as scanf (see read_value).
#ifndef QVR_WORD_READER_H
#define QVR_WORD_READER_H

#include <cstdio>

// The white space of scanf in the C locale, which ends a word: the blank, and the
// tab, line feed, vertical tab, form feed and carriage return, which follow each other.
inline bool is_word_blank(int c) { return c == ' ' || (unsigned)(c - '\t') <= (unsigned)('\r' - '\t'); }

class word_reader {
public:
    enum failure_t {
        NONE,
        END,           // the text ended before the word
        NOT_A_NUMBER,  // the word does not start with the number asked for
        TOO_LONG,      // a word or a run of blanks is longer than any network file has
        READ_ERROR,    // reading failed; read_errno() says why
    };

    // The longest word and the longest run of blanks between two words that are read.
    static const std::size_t WORD_MAX = 4096;
    static const std::size_t BLANKS_MAX = 1 << 20;

    explicit word_reader(std::FILE* f) : file_(f) {}

    // As "%*s": the rest of the current word, or else the next word. False at the end.
    bool skip_word();
    // As "%lu" and "%f": a number from the rest of the current word, or else from the
    // next word; what follows the number in the word is left for the next reading.
    bool read_count(unsigned long& n);
    bool read_value(float& v);

    // After a false result: why. A failure other than NOT_A_NUMBER stays: every
    // reading after it fails the same way.
    failure_t failure() const { return failure_; }
    int read_errno() const { return errno_; }
    // The line (from 1) of the word read last, or where the text ended.
    unsigned long line() const { return line_; }
    // Whether the last reading took the rest of its word, so that the next starts at
    // a word of its own; false after a failure.
    bool between_words() const { return failure_ == NONE && used_ == length_; }

    word_reader(const word_reader&) = delete;
    word_reader& operator=(const word_reader&) = delete;

private:
    std::FILE* file_;
    // The current word, null-terminated, in a buffer of its own: reading allocates nothing.
    char word_[WORD_MAX + 1] = {};
    std::size_t length_ = 0;
    std::size_t used_ = 0;  // bytes of the word already taken
    unsigned long line_ = 1;
    failure_t failure_ = NONE;
    int errno_ = 0;

    bool have_word();
    bool skip_blanks();
    bool fail(failure_t why);
    // One scanf conversion of `format` (ending in %n) on the rest of the word.
    template <class T>
    bool convert(const char* format, T& value);
};

#endif
