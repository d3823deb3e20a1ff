#include "pipe_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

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

// Waits in steps until `fd` is ready for `events`, asking the watcher between them;
// false when it stopped the wait. An error or a hangup counts as ready: the read or
// write that follows tells which.
bool wait_ready(int fd, short events, work_meter& meter) {
    struct pollfd p = {fd, events, 0};
    for (;;) {
        int ready = poll(&p, 1, WAIT_STEP_MS);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        if (!meter.ask()) return false;
    }
}

// A pipe's stream: its descriptor stays non-blocking, and a read or a write that would
// block waits in steps, so that the watcher can stop a writer that sent part of a file
// and holds the pipe open, or a reader that takes nothing more.
struct pipe_end {
    int fd;
    work_meter* meter;
};

ssize_t read_pipe(void* cookie, char* buf, size_t n) {
    pipe_end& p = *static_cast<pipe_end*>(cookie);
    for (;;) {
        ssize_t got = read(p.fd, buf, n);
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
        if (errno != EINTR && !wait_ready(p.fd, POLLIN, *p.meter)) break;
    }
    errno = EINTR;
    return -1;
}

// All of it or a failure: stdio takes a short count for an error.
ssize_t write_pipe(void* cookie, const char* buf, size_t n) {
    pipe_end& p = *static_cast<pipe_end*>(cookie);
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(p.fd, buf + done, n - done);
        if (put > 0) {
            done += (size_t)put;
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
        if (put < 0 && errno == EINTR) continue;
        if (!wait_ready(p.fd, POLLOUT, *p.meter)) {
            errno = EINTR;
            return 0;
        }
    }
    return (ssize_t)done;
}

int close_pipe(void* cookie) {
    pipe_end* p = static_cast<pipe_end*>(cookie);
    int result = close(p->fd);
    delete p;
    return result;
}

std::FILE* waiting_stream(int fd, open_purpose purpose, work_meter& meter) {
    cookie_io_functions_t io = {read_pipe, write_pipe, nullptr, close_pipe};
    pipe_end* p = new (std::nothrow) pipe_end{fd, &meter};
    std::FILE* f = p == nullptr ? nullptr : fopencookie(p, purpose == OPEN_TO_READ ? "r" : "w", io);
    if (f == nullptr) {
        int error = p == nullptr ? ENOMEM : errno;
        delete p;
        close(fd);
        errno = error;
    }
    return f;
}

}  // namespace

std::FILE* open_waiting(const char* path, open_purpose purpose, work_meter& meter) {
    if (!is_pipe(path)) return std::fopen(path, purpose == OPEN_TO_READ ? "r" : "w");
    int fd = purpose == OPEN_TO_READ ? wait_for_writer(path, meter) : wait_for_reader(path, meter);
    return fd < 0 ? nullptr : waiting_stream(fd, purpose, meter);
}
