/*
 * Fills closed standard descriptors at start-up and, at exit, turns a lost write into a failing
 * status.
 */
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"

namespace {

const char WRITE_FAILED[] = "qvr: error writing standard output: %s\n";
const char WRITE_FAILED_EARLIER[] = "qvr: error writing standard output\n";  // the cause is gone by now
const int STATUS_WRITE_FAILED = 1;

bool is_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void standard_streams_open() {
    // open() takes the lowest free descriptor: the closed one, as they are opened in order.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (!is_closed(fd)) continue;
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // If opening for 0 failed, the open for 1 returns 0: a descriptor on the wrong number is
        // given back.
        if (opened != fd && opened >= 0) close(opened);
    }
}

int standard_output_close(int status) {
    // Asked before fclose, after which stdout may not be touched; console_write_failed() adds the
    // writes that go past stdio.
    bool failed_before = std::ferror(stdout) != 0 || console_write_failed();
    errno = 0;
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, WRITE_FAILED, std::strerror(errno));
        return STATUS_WRITE_FAILED;
    }
    if (failed_before) {
        std::fputs(WRITE_FAILED_EARLIER, stderr);
        return STATUS_WRITE_FAILED;
    }
    return status;
}
