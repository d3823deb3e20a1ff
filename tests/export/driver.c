/* The exported function over many inputs: includes the header made with --name net
   (as "exported.h"), and for each line of standard input (the inputs as floats)
   prints net_run's outputs' bits as eight hexadecimal digits each, exactly as
   export_reference_run prints the library's. Valid C99 and C++. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exported.h"

int main(void) {
    static char line[1 << 16];
    float in[NET_INPUTS];
    float out[NET_OUTPUTS];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char* at = line;
        int j, k;
        for (j = 0; j < NET_INPUTS; j++) {
            char* end;
            in[j] = strtof(at, &end);
            if (end == at) {
                fprintf(stderr, "driver: short line\n");
                return 1;
            }
            at = end;
        }
        net_run(in, out);
        for (k = 0; k < NET_OUTPUTS; k++) {
            unsigned int bits;
            memcpy(&bits, &out[k], sizeof bits);
            printf(k + 1 < NET_OUTPUTS ? "%08x " : "%08x\n", bits);
        }
    }
    return 0;
}
