// Writes the network that the export benchmark times: 64-128-64 with the program's
// own random weights (the fixed seed makes it the same network at every build).
//
// Usage: make_export_net FILE
#include <cstdio>

#include "core/net.h"

int main(int argc, char** argv) {
    rand16_c random;
    net_c net(64, 128, 64, random);
    if (argc != 2 || net.save_net(argv[1]) != 0) {
        std::fprintf(stderr, "make_export_net: cannot write %s\n", argc == 2 ? argv[1] : "(no file given)");
        return 1;
    }
    return 0;
}
