/* The exported header over many rows: includes the header made with --name net (as
   "exported.h") and reads one row of floats per line of standard input. It prints
   net_run's outputs' bits as eight hexadecimal digits each, exactly as
   export_reference_run prints the library's; built with -DCLASSIFY, from a header
   made with an encoding, it takes the rows as raw feature values and prints
   net_classify's class and its name; with -DPREDICT, from a regression's header,
   net_predict's value. Valid C89 and C++98. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exported.h"

#if defined(PREDICT)
enum { ROW = NET_FEATURES };

static void answer(const float* raw) {
    printf("%.9g\n", (double)net_predict(raw));
}
#elif defined(CLASSIFY)
enum { ROW = NET_FEATURES };

static void answer(const float* raw) {
    int c = net_classify(raw);
    printf("%d %s\n", c, c >= 0 && c < NET_CLASSES ? net_class_names[c] : "(none)");
}
#else
enum { ROW = NET_INPUTS };

static void answer(const float* in) {
    float out[NET_OUTPUTS];
    int k;
    net_run(in, out);
    for (k = 0; k < NET_OUTPUTS; k++) {
        unsigned int bits;
        memcpy(&bits, &out[k], sizeof bits);
        printf(k + 1 < NET_OUTPUTS ? "%08x " : "%08x\n", bits);
    }
}
#endif

int main(void) {
    static char line[1 << 16];
    float row[ROW];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char* at = line;
        int j;
        for (j = 0; j < ROW; j++) {
            char* end;
            /* C89 has no strtof; a float's digits read exactly into a double. */
            row[j] = (float)strtod(at, &end);
            if (end == at) {
                fprintf(stderr, "driver: short line\n");
                return 1;
            }
            at = end;
        }
        answer(row);
    }
    return 0;
}
