/* Trains a network on XOR inside this program and runs it on the four inputs, with
 * the same start weights and settings as the qvr session of xor.qvr:
 *
 *     cc embed.c -o embed $(pkg-config --cflags --libs qvr)
 *     ./embed [SAVED.net]
 *
 * SAVED.net, when given, receives the trained network as the session's save would.
 */
#include <stdio.h>

#include <qvr.h>

static const float XOR_IN[] = {0, 0, 0, 1, 1, 0, 1, 1};
static const float XOR_OUT[] = {0, 1, 1, 0};

/* Shows every thousandth epoch; the context counts the reports. */
static int show(void *context, unsigned long epochs, float error) {
    unsigned long *reports = (unsigned long *)context;
    ++*reports;
    if (epochs % 1000 == 0) fprintf(stderr, "epoch %lu: error %f\n", epochs, error);
    return 1;
}

static int failed(const char *what, int code) {
    fprintf(stderr, "embed: %s: %s\n", what, qvr_error_text(code));
    return 1;
}

int main(int argc, char **argv) {
    qvr_net *net;
    qvr_train_options options;
    unsigned long reports = 0, epochs, k;
    float error;
    int code;

    code = qvr_create(2, 2, 1, &net);
    if (code != QVR_OK) return failed("create", code);
    code = qvr_set_samples(net, 4, XOR_IN, XOR_OUT);
    if (code != QVR_OK) return failed("samples", code);

    qvr_train_defaults(&options);
    options.error = 0.01f;
    options.progress = show;
    options.context = &reports;
    code = qvr_train(net, &options, &epochs, &error);
    if (code != QVR_OK) return failed("train", code);
    printf("trained in %lu epochs (%lu reports): largest error %f\n", epochs, reports, error);

    for (k = 0; k < 4; k++) {
        float out;
        qvr_run(net, XOR_IN + 2 * k, &out);
        printf("%g xor %g = %.4f\n", XOR_IN[2 * k], XOR_IN[2 * k + 1], out);
    }
    if (argc > 1 && (code = qvr_save(net, argv[1])) != QVR_OK) return failed(argv[1], code);
    qvr_free(net);
    return 0;
}
