// The progress line of training: one frame per epoch report, "\r  Iteration: %lu
// \t Error: %f       ", rewritten in place.
//
// To a file or a pipe every frame is written, byte for byte, but collected and
// written out at most about 20 times a second. A terminal gets at most about 30
// frames a second, each drawn over the whole line; the latest frame is always on
// the screen before any other text of training and when training ends.
#ifndef QVR_PROGRESS_H
#define QVR_PROGRESS_H

// Training starts: standard output is flushed, so that the frames can go past it.
void progress_begin();
// The frame of one epoch report; `now` is console_clock_ns().
void progress_frame(unsigned long iter, float error, long long now);
// A text of training on the progress line's heels, such as "\t Pushing ...\n".
void progress_text(const char* text);
// Training is over: everything is written and the latest frame is on the screen.
void progress_end();

#endif
