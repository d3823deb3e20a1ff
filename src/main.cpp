#include <cstdio>
#include <cstring>

int main() {
    std::fputs("Quorvane - QVR 1.12\nType help for the list of commands.\n\n", stdout);
    char line[256];
    for (;;) {
        std::fputs(">", stdout);
        std::fflush(stdout);
        if (!std::fgets(line, 78, stdin)) {
            std::fputs("\n", stdout);
            return 0;
        }
        if (std::strncmp(line, "quit", 4) == 0) return 0;
    }
}
