// Running the shell in-process with a script as standard input and standard
// output going to a file, as a fuzz harness runs it.
#ifndef QVR_SHELL_SUPPORT_H
#define QVR_SHELL_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "shell/lang.h"

// Runs `body` with standard output (the stream and its descriptor) going to `out`.
template <typename F>
void with_stdout_to(const std::string& out, F body) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// Runs shell_main() on `script` with standard output going to `out`; returns its status.
inline int run_shell(const std::string& script, const std::string& out) {
    EXPECT_NE(std::freopen(script.c_str(), "r", stdin), nullptr);
    int status = -1;
    with_stdout_to(out, [&] { status = shell_main(); });
    return status;
}

#endif
