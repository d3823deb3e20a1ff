#include "word_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "decimal_float.h"

bool word_reader::fail(failure_t why) {
    failure_ = why;
    return false;
}

// Up to the first byte of the next word, counting lines; false at the end of the text.
bool word_reader::skip_blanks() {
    for (std::size_t n = 0;; n++) {
        int c = getc_unlocked(file_);
        if (c == EOF) {
            if (std::ferror(file_)) {
                errno_ = errno;
                return fail(READ_ERROR);
            }
            return fail(END);
        }
        if (!is_word_blank(c)) {
            ungetc(c, file_);
            return true;
        }
        if (n == BLANKS_MAX) return fail(TOO_LONG);
        if (c == '\n') line_++;
    }
}

// Makes sure that some of the current word is left to read, reading the next word
// whole when none is.
bool word_reader::have_word() {
    if (failure_ != NONE && failure_ != NOT_A_NUMBER) return false;
    failure_ = NONE;
    if (used_ < length_) return true;
    length_ = used_ = 0;
    word_[0] = '\0';
    if (!skip_blanks()) return false;
    for (;;) {
        int c = getc_unlocked(file_);
        if (c == EOF) {
            if (!std::ferror(file_)) return true;
            errno_ = errno;
            return fail(READ_ERROR);
        }
        if (is_word_blank(c)) {
            ungetc(c, file_);
            return true;
        }
        if (length_ == WORD_MAX) return fail(TOO_LONG);
        word_[length_++] = (char)c;
        word_[length_] = '\0';
    }
}

bool word_reader::skip_word() {
    if (!have_word()) return false;
    used_ = length_;
    return true;
}

// A number never holds a blank, so scanf on the word alone takes what scanf on the
// whole text would. A null byte in the word ends the string that sscanf sees; scanf
// on the text stops at it too, since it is no part of a number.
template <class T>
bool word_reader::convert(const char* format, T& value) {
    if (!have_word()) return false;
    int taken = 0;
    if (std::sscanf(word_ + used_, format, &value, &taken) != 1) return fail(NOT_A_NUMBER);
    used_ += (std::size_t)taken;
    return true;
}

bool word_reader::read_count(unsigned long& n) { return convert("%lu%n", n); }

// The fast path: a plain decimal is the whole rest of the word, all of which scanf's
// %f would take, and scanf turns what it takes into a float by strtof, so strtof on
// the word gives the same float. Every other word goes to scanf itself.
bool word_reader::read_value(float& v) {
    if (!have_word()) return false;
    const char* rest = word_ + used_;
    if (!is_plain_decimal(rest, word_ + length_)) return convert("%f%n", v);
    v = std::strtof(rest, nullptr);
    used_ = length_;
    return true;
}
