/* The declarations of qvr.h as the first libqvr.so.1 had them, whose options had
 * neither a size nor a thread count: what the programs built against it were
 * compiled with. The library must keep running them (tests/api/embed.py). */
#ifndef QVR_H
#define QVR_H

#ifdef __cplusplus
extern "C" {
#endif

#define QVR_OK 0
#define QVR_MOMENTUM 0
#define QVR_ADAM 1
#define QVR_SQUARED 0
#define QVR_CROSS_ENTROPY 1

const char *qvr_error_text(int code);
const char *qvr_version(void);

typedef struct qvr_net qvr_net;

int qvr_create(unsigned long inputs, unsigned long hidden, unsigned long outputs, qvr_net **net);
int qvr_load(const char *path, qvr_net **net);
int qvr_save(const qvr_net *net, const char *path);
void qvr_free(qvr_net *net);
int qvr_sizes(const qvr_net *net, unsigned long *inputs, unsigned long *hidden, unsigned long *outputs,
              unsigned long *samples);
int qvr_set_samples(qvr_net *net, unsigned long count, const float *inputs, const float *outputs);

typedef int (*qvr_progress)(void *context, unsigned long epochs, float error);

typedef struct qvr_train_options {
    float step;
    float alpha;
    unsigned long batch;
    int optimizer;
    int loss;
    int balance;
    unsigned long seed;
    float error;
    unsigned long epochs;
    qvr_progress progress;
    void *context;
} qvr_train_options;

void qvr_train_defaults(qvr_train_options *options);
int qvr_train(qvr_net *net, const qvr_train_options *options, unsigned long *epochs, float *error);
int qvr_run(qvr_net *net, const float *input, float *output);

#ifdef __cplusplus
}
#endif

#endif
