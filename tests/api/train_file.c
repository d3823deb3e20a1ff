/* The C library's side of the comparison with qvr-train (embed.py):
 *   train_file make NET            a 7-6-3 network with 30 one-hot samples, saved to NET
 *   train_file train NET OUT STEP ALPHA BATCH OPTIMIZER LOSS BALANCE SEED ERROR EPOCHS
 * trains NET with those options and saves it to OUT, whatever the end of training. */
#include <stdio.h>
#include <stdlib.h>

#include <qvr.h>

#define INPUTS 7
#define OUTPUTS 3
#define SAMPLES 30

static int failed(const char *what, int code) {
    fprintf(stderr, "train_file: %s: %s\n", what, qvr_error_text(code));
    return 1;
}

static int make(const char *path) {
    float in[SAMPLES * INPUTS], out[SAMPLES * OUTPUTS];
    unsigned long state = 12345, k;
    qvr_net *net;
    int code;
    for (k = 0; k < SAMPLES * INPUTS; k++) {
        state = (state * 69069 + 1) & 0xFFFFFFFFUL;
        in[k] = (float)(state >> 24) / 255.0f;
    }
    /* Classes of unequal size, so that the balance weighs them differently. */
    for (k = 0; k < SAMPLES * OUTPUTS; k++) out[k] = 0;
    for (k = 0; k < SAMPLES; k++) out[k * OUTPUTS + (k % 5 < 3 ? 0 : k % 5 - 2)] = 1;
    if ((code = qvr_create(INPUTS, 6, OUTPUTS, &net)) != QVR_OK) return failed("create", code);
    if ((code = qvr_set_samples(net, SAMPLES, in, out)) != QVR_OK) return failed("samples", code);
    if ((code = qvr_save(net, path)) != QVR_OK) return failed(path, code);
    qvr_free(net);
    return 0;
}

int main(int argc, char **argv) {
    qvr_net *net;
    qvr_train_options o;
    int code;
    if (argc == 3) return make(argv[2]);
    if (argc != 13) return 2;
    if ((code = qvr_load(argv[2], &net)) != QVR_OK) return failed(argv[2], code);
    qvr_train_defaults(&o);
    o.step = (float)atof(argv[4]);
    o.alpha = (float)atof(argv[5]);
    o.batch = strtoul(argv[6], NULL, 10);
    o.optimizer = atoi(argv[7]);
    o.loss = atoi(argv[8]);
    o.balance = atoi(argv[9]);
    o.seed = strtoul(argv[10], NULL, 10);
    o.error = (float)atof(argv[11]);
    o.epochs = strtoul(argv[12], NULL, 10);
    code = qvr_train(net, &o, NULL, NULL);
    printf("%s\n", qvr_error_text(code));
    if ((code = qvr_save(net, argv[3])) != QVR_OK) return failed(argv[3], code);
    qvr_free(net);
    return 0;
}
