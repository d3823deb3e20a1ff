#include "pipe_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// How long one step of a wait lasts: how late a stop is seen when its signal fell
// between the watcher's answer and the wait, and how late a save sees its reader.
const int WAIT_STEP_MS = 20;

bool is_pipe(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

void pause_one_step() {
    struct timespec t = {0, WAIT_STEP_MS * 1000000L};
    nanosleep(&t, nullptr);  // a signal ends it early, which only asks the watcher sooner
}

// A read end opened without blocking exists at once; on Linux poll then waits until a
// writer has written or has come and gone, never reporting a hangup before any writer.
int wait_for_writer(const char* path, work_meter& meter) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct pollfd p = {fd, POLLIN, 0};
    while (meter.ask()) {
        int ready = poll(&p, 1, WAIT_STEP_MS);
        if (ready > 0) return fd;  // data, an end of file or an error: reading tells which
        if (ready < 0 && errno != EINTR) break;
    }
    int error = meter.stopped() ? EINTR : errno;
    close(fd);
    errno = error;
    return -1;
}

// A write end cannot be opened without blocking before a reader is there (ENXIO), and
// nothing can wait for one: the open is tried again every step.
int wait_for_reader(const char* path, work_meter& meter) {
    for (;;) {
        int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) return fd;
        if (!meter.ask()) {
            errno = EINTR;
            return -1;
        }
        pause_one_step();
    }
}

// Once the other end is there, the pipe is read and written as fopen's would be.
std::FILE* blocking_stream(int fd, open_purpose purpose) {
    int flags = fcntl(fd, F_GETFL);
    std::FILE* f = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        f = fdopen(fd, purpose == OPEN_TO_READ ? "r" : "w");
    if (f == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

}  // namespace

std::FILE* open_waiting(const char* path, open_purpose purpose, work_meter& meter) {
    if (!is_pipe(path)) return std::fopen(path, purpose == OPEN_TO_READ ? "r" : "w");
    int fd = purpose == OPEN_TO_READ ? wait_for_writer(path, meter) : wait_for_reader(path, meter);
    return fd < 0 ? nullptr : blocking_stream(fd, purpose);
}
