// The progress of a tool's long work. On a terminal one line, cut to the window's
// width and redrawn in place at most ten times a second; to a file or a pipe a plain
// line at most every ten seconds, so that a log of a long run stays short. The caller
// builds the text only when due() says it would be shown.
//
// Control sequences, written only to a terminal: "\r" goes back to the line's start
// and "\033[K" erases from the cursor to the line's end.
#ifndef QVR_PROGRESS_LINE_H
#define QVR_PROGRESS_LINE_H

#include <chrono>
#include <cstdio>
#include <string>

namespace tool {

class progress_line {
public:
    explicit progress_line(std::FILE* out);
    bool due() const;                    // whether show() now would write anything
    void show(const std::string& text);  // written when due
    // The work is over: a terminal's line is erased, so that the tool's closing
    // words take its place.
    void finish();
    bool on_terminal() const { return terminal; }

private:
    using clock = std::chrono::steady_clock;
    // The text cut to the terminal's width (the texts are ASCII), so that it stays on one line.
    std::string fitting(const std::string& text) const;
    std::FILE* out;
    bool terminal;
    bool drawn = false;
    clock::time_point next;
};

}  // namespace tool

#endif
