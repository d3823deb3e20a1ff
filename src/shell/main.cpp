#include "command_line.h"
#include "lang.h"

int main(int argc, char** argv) {
    int status = run_arguments(argc, argv);
    return status >= 0 ? status : shell_main();
}
