/* qvr.h: training small feed-forward networks inside a program of your own.
 *
 * A network has three layers (inputs, hidden neurons, outputs), each fully
 * connected to the next, a bias and the logistic activation on every hidden and
 * output neuron. It is taught by back-propagation on the samples it holds, and
 * saved and loaded as the same text file that the qvr program reads and writes.
 *
 * Build:  cc app.c $(pkg-config --cflags --libs qvr)
 * The header is C89 and C++; the library needs the C++ runtime, which the
 * shared library brings and `pkg-config --static --libs qvr` names.
 *
 * Every call that can fail returns QVR_OK or an error code, which
 * qvr_error_text() turns into a sentence and qvr_error_message() tells in detail.
 * The library writes nothing to the standard streams, changes no signal handling
 * and lets no exception out.
 *
 * Threads: the networks are independent. Any number of threads may each create,
 * train and run networks of their own at once, with the results each would have
 * alone; training's worker threads belong to the training. A call that changes a
 * network (qvr_set_samples, qvr_train, qvr_free, qvr_push, qvr_set_weights, and
 * qvr_training_run on its training) must have it to itself, while the
 * calls that take a const network (qvr_run, qvr_run_batch, qvr_save, qvr_sizes)
 * may share it with each other from any number of threads. A forked child may use
 * the library, or exit without it, whatever the parent trained.
 */
#ifndef QVR_H
#define QVR_H

#include <stdio.h>

/* The version of this header; qvr_version() and qvr_version_number() give the
 * library's. The number is MAJOR * 1000 + MINOR, for a test at compile time. */
#define QVR_VERSION_MAJOR 1
#define QVR_VERSION_MINOR 12
#define QVR_VERSION "1.12"
#define QVR_VERSION_NUMBER (QVR_VERSION_MAJOR * 1000 + QVR_VERSION_MINOR)

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes. */
#define QVR_OK 0
#define QVR_ERR_NULL 1          /* a pointer argument is null */
#define QVR_ERR_SIZE 2          /* a layer size is 0 */
#define QVR_ERR_MEMORY 3        /* the network or its samples do not fit in memory */
#define QVR_ERR_SAMPLE 4        /* a sample value is not a finite number */
#define QVR_ERR_OPTION 5        /* a training option is out of range */
#define QVR_ERR_NO_SAMPLES 6    /* training without samples */
#define QVR_ERR_SYSTEM 7        /* a file could not be opened, read or written; errno says why */
#define QVR_ERR_FORMAT 8        /* a file is not a network file */
#define QVR_ERR_STOPPED 9       /* the progress callback stopped training */
#define QVR_ERR_EPOCH_CAP 10    /* the error was still above the limit at the epoch cap */
#define QVR_ERR_DIVERGED 11     /* the error is not a number: the weights have overflowed */
#define QVR_ERR_INTERNAL 12     /* a failure inside the library that none of the above names */

/* The sentence for an error code, without a final full stop; never null. */
const char *qvr_error_text(int code);

/* The library's version, "MAJOR.MINOR", and as QVR_VERSION_NUMBER counts it. */
const char *qvr_version(void);
int qvr_version_number(void);

/* A network with its samples. Opaque: reached only through these calls. */
typedef struct qvr_net qvr_net;

/* The last failure in words, with its detail (the file and its line, the option,
 * the sample): of a call that changed NET where NET is not null, else of the last
 * call that failed in this thread, whatever its network. "no error" before any.
 * Valid until the next call that fails on the same network or thread. */
const char *qvr_error_message(const qvr_net *net);

/* A network of these sizes (each at least 1) with the random weights that the
 * qvr program's `net INPUTS HIDDEN OUTPUTS` draws right after it starts. */
int qvr_create(unsigned long inputs, unsigned long hidden, unsigned long outputs, qvr_net **net);

/* The network of a network file, its samples included. */
int qvr_load(const char *path, qvr_net **net);

/* Writes the network file (replacing PATH only once it is complete). */
int qvr_save(const qvr_net *net, const char *path);

/* Frees the network; null is allowed. */
void qvr_free(qvr_net *net);

/* The layer sizes and the number of samples; any pointer may be null. */
int qvr_sizes(const qvr_net *net, unsigned long *inputs, unsigned long *hidden, unsigned long *outputs,
              unsigned long *samples);

/* Replaces the samples by copies of COUNT samples: INPUTS holds COUNT times the
 * inputs, sample after sample, OUTPUTS COUNT times the expected outputs. */
int qvr_set_samples(qvr_net *net, unsigned long count, const float *inputs, const float *outputs);

/* Called at the start of every epoch that training runs: EPOCHS epochs are done,
 * the largest sample error of the last one is ERROR (1 before the first).
 * Returning 0 stops training (QVR_ERR_STOPPED). It must not call the library for
 * the network being trained. */
typedef int (*qvr_progress)(void *context, unsigned long epochs, float error);

#define QVR_MOMENTUM 0          /* the step and the momentum alpha */
#define QVR_ADAM 1              /* Adam at the rate step; alpha unused */
#define QVR_SQUARED 0           /* the loss: half the squared error */
#define QVR_CROSS_ENTROPY 1     /* cross-entropy on the logistic outputs */
#define QVR_SCHEDULE_CONSTANT 0 /* the step of every epoch is `step` */
#define QVR_SCHEDULE_COSINE 1   /* falls from `step` to 0 over schedule_epochs, on half a cosine */
#define QVR_SCHEDULE_STEP 2     /* `step` times `drop` once more every schedule_epochs */

/* The options of one training. qvr_train_defaults() fills them and sets `size`,
 * which tells the library which of the fields below a program was built with:
 * fields added by later versions come at the end, and a program built before them
 * trains with their defaults. */
typedef struct qvr_train_options {
    unsigned long size;         /* sizeof (qvr_train_options) as the program sees it */
    float step;                 /* > 0; 0.5, the qvr program's start value */
    float alpha;                /* >= 0; 0.5 */
    unsigned long batch;        /* samples per update; 0 (all): one update per epoch, in order */
    int optimizer;              /* QVR_MOMENTUM or QVR_ADAM */
    int loss;                   /* QVR_SQUARED or QVR_CROSS_ENTROPY */
    int balance;                /* non-zero: weigh each class inversely to its frequency */
    unsigned long seed;         /* of the shuffle of the samples for batches; 1 */
    float error;                /* >= 0: training ends once the largest sample error is at most this; 0.05 */
    unsigned long epochs;       /* the epoch cap; 0 (the default) for none */
    qvr_progress progress;      /* null (the default) for none */
    void *context;              /* the progress callback's first argument */
    unsigned long threads;      /* the most threads, the caller's included; 0 (the default) for
                                   as many as the processors; any number trains to the same bits */
    /* Since 1.1 (QVR_1.1 with the fields above) */
    float decay;                /* >= 0: L2 weight decay: every update takes decay times each weight
                                   (not the biases) from its gradient first; 0 (the default) for none */
    int schedule;               /* QVR_SCHEDULE_CONSTANT (the default), _COSINE or _STEP; the epochs
                                   count from the start of each qvr_train call */
    unsigned long schedule_epochs; /* cosine: the epochs it falls over (0: `epochs`, which must then
                                      be set); step: the epochs between drops (needed) */
    float drop;                 /* step: the factor of each drop, above 0 and at most 1; 0.5 */
    /* Since 1.2 (QVR_1.2 with the fields above) */
    float border;               /* > 0: at an epoch report whose error is above it, once more than `check`
                                   reports have passed since the start or the last push, new random weights
                                   (qvr_push), as the qvr program's learn pushes; 0 (the default) for none */
    unsigned long check;        /* 0 */
    FILE *log;                  /* the training log as the qvr program's `log` command writes it, with the
                                   held-out reports; null (the default) for none. The caller opens and
                                   closes it, and reads ferror() at its close */
    void (*log_failed)(void *context, unsigned long epochs, int error);
                                /* where a write to the log fails (after EPOCHS epochs, errno ERROR): the
                                   library writes no more to it, and training goes on; null for none */
    const qvr_net *validation;  /* held-out samples: those of a network of the same inputs and outputs,
                                   which must outlive the training unchanged; null (the default) for none */
    const struct qvr_encoding *encoding; /* where it says the network is a regression's, the held-out
                                   samples are measured by the mean squared error in the target's units;
                                   else (and null, the default) by the accuracy of their classes, or the
                                   balanced accuracy where `balance` is set */
    unsigned long report;       /* the epochs between held-out reports; 100 */
    unsigned long report_batches; /* > 0: a held-out report after every so many batches instead; 0 */
    unsigned long patience;     /* > 0: training stops (QVR_ERR_PATIENCE) once so many reports in a row
                                   have not raised the best held-out score, and keeps the best weights
                                   (qvr_training_keep_best); 0 (the default) for no early stopping */
} qvr_train_options;

/* The defaults above, which train as the qvr program's `learn 0.05` does at its
 * start settings, but for the pushes of new weights it makes while the error is
 * above its border: the library makes none. qvr_train_defaults(options) is
 * qvr_train_init(options, sizeof (qvr_train_options)). */
void qvr_train_init(qvr_train_options *options, unsigned long size);
#define qvr_train_defaults(options) qvr_train_init((options), (unsigned long)sizeof(qvr_train_options))

/* Trains on the samples until the error is at most the limit (QVR_OK), the cap
 * or the callback. EPOCHS and ERROR, where not null, receive the epochs trained
 * and the largest sample error of the last one, whatever the result. */
int qvr_train(qvr_net *net, const qvr_train_options *options, unsigned long *epochs, float *error);

/* The outputs for one input: INPUT holds the inputs, OUTPUT receives the outputs. */
int qvr_run(const qvr_net *net, const float *input, float *output);

/* The outputs for COUNT inputs at once, each as qvr_run gives it: INPUTS holds
 * COUNT times the inputs, sample after sample, OUTPUTS receives COUNT times the
 * outputs. */
int qvr_run_batch(const qvr_net *net, unsigned long count, const float *inputs, float *outputs);

/* ---------------------------------------------------------------- Since 1.2:
 * trainings that go on over calls, the networks' weights, and networks in memory */

/* A training of NET by OPTIONS (copied) that goes on over its runs: Adam's moments,
 * the shuffle's order and its random state, the schedule's epochs and the epoch
 * count carry over from one run to the next (the momentum terms are the network's
 * own), so that runs of 10, 20 and 70 epochs train to the same bits as one of 100.
 * qvr_train(net, options, ...) is one run of a fresh training. The options' `epochs`
 * caps the epochs of all its runs, and the progress callback counts them all; the
 * schedule counts them from the training's start.
 * NET belongs to the training until qvr_training_free: it may be run, saved and
 * read between runs, but another set of samples needs a new training. Free the
 * training before the network. Failures are told by qvr_error_message(NET). */
typedef struct qvr_training qvr_training;
int qvr_training_create(qvr_net *net, const qvr_train_options *options, qvr_training **training);

/* Trains at most EPOCHS more epochs (0: until the limit, the options' cap, the
 * callback or the patience), with the results of qvr_train and QVR_ERR_PATIENCE:
 * QVR_ERR_EPOCH_CAP where EPOCHS ran out with the error above the limit, and a later
 * run goes on from there. Where the error is a number but a bias or weight is not,
 * it is QVR_ERR_DIVERGED too (qvr_train does not look). TRAINED and ERROR, where not
 * null, receive the epochs of all the runs and the largest sample error of the last
 * epoch. */
int qvr_training_run(qvr_training *training, unsigned long epochs, unsigned long *trained, float *error);

/* Frees the training (not its network); null is allowed. */
void qvr_training_free(qvr_training *training);

/* A score of held-out samples, as qvr-train prints it. */
typedef struct qvr_score {
    const char *measure;        /* "accuracy", "balanced accuracy" or "mean squared error" */
    double value;               /* higher is better: the samples right, the balanced accuracy in percent,
                                   or minus the mean squared error */
    double error;               /* lower is better, between equal values: the mean sample error, or the
                                   mean squared error */
    char text[96];              /* "96.67% (29/30)", "62.50% (accuracy 98.17%, 3927/4000)", "0.0123" */
    char brief[48];             /* "96.67%", "bal 62.50%", "MSE 0.0123" */
} qvr_score;

/* The held-out reports of a training with a `validation` set: the report before
 * training and one every `report` epochs (or `report_batches` batches) of all its
 * runs, and one of the weights that end training, unless a report has just
 * measured them (a run that stops at its own EPOCHS leaves them to the next run).
 * The best report has the higher score, then the lower error, then is the later;
 * the start stays the best only while it is better than every later report by one
 * of the two and worse by neither. */
typedef struct qvr_held_out {
    qvr_score best;             /* of the best report so far */
    unsigned long best_epoch;   /* the epochs trained at the best report */
    int past_start;             /* whether the best is a report after the start */
    qvr_score last;             /* of the latest report */
    unsigned long reports;      /* the reports made; 0 before the first */
} qvr_held_out;

/* The held-out reports so far. The progress callback may call it. */
int qvr_training_held_out(const qvr_training *training, qvr_held_out *held_out);

/* Sets the network's weights to those of the best held-out report, which a
 * training with `patience` keeps: QVR_ERR_DIVERGED where one is not finite (the
 * network is unchanged), QVR_ERR_OPTION without patience. */
int qvr_training_keep_best(qvr_training *training);

/* The score of NET's outputs for the samples of SAMPLES, measured as a training with
 * ENCODING and BALANCED (`balance`) measures its held-out samples. */
int qvr_score_samples(const qvr_net *net, const qvr_net *samples, const struct qvr_encoding *encoding,
                      int balanced, qvr_score *score);

/* The same of outputs computed apart (by an ensemble, say): OUTPUTS holds those of
 * every sample of SAMPLES, laid out as its targets. */
int qvr_score_outputs(const float *outputs, const qvr_net *samples, const struct qvr_encoding *encoding,
                      int balanced, qvr_score *score);

/* The score on SAMPLES of the rule that knows nothing of the inputs: always the most
 * frequent class of TRAINING's samples (its error is not measured), or for a
 * regression the training mean of its target. ANSWER, where not null, receives the
 * rule's answer: the class's number from 0, or the mean. */
int qvr_score_baseline(const qvr_net *training, const qvr_net *samples, const struct qvr_encoding *encoding,
                       int balanced, qvr_score *score, double *answer);

/* 1 where A's value is higher than B's, -1 where lower, 0 where equal; a value that
 * is not a number is lower than any other. */
int qvr_score_higher(const qvr_score *a, const qvr_score *b);

/* Writes the ensemble file of COUNT network files NAMES (relative to its folder),
 * which qvr-eval and qvr-export take as the mean of their outputs. */
int qvr_save_ensemble(const char *path, const char *const *names, unsigned long count);

/* 1 where the file at PATH begins as an ensemble file does, else 0. */
int qvr_is_ensemble_file(const char *path);

/* The network's samples in place, laid out as qvr_set_samples takes them, valid
 * until they change; either pointer may be null. */
int qvr_samples(const qvr_net *net, const float **inputs, const float **outputs);

/* The push settings of the qvr program at its start, as qvr-train takes them. */
#define QVR_START_BORDER 5.0f
#define QVR_START_CHECK 0

/* The start of the random weights' generator, which qvr_create starts from. */
#define QVR_START_SEED 1

/* qvr_create with the weights drawn from SEED (its low 32 bits) in place of
 * QVR_START_SEED, as the qvr program's generator would from that state. */
int qvr_create_seeded(unsigned long inputs, unsigned long hidden, unsigned long outputs, unsigned long seed,
                      qvr_net **net);

/* New random weights, as the qvr program's `push` draws them: the biases, then the
 * weights, in the order of qvr_weights. A network draws from a generator of its own,
 * which has moved on by a draw for every bias (inputs' included) and weight that made
 * it, by qvr_create or as the qvr program would after loading its file. */
int qvr_push(qvr_net *net);

/* A network of its own with the weights, the samples, the momentum terms and the
 * generator of the pushes of NET. */
int qvr_copy(const qvr_net *net, qvr_net **copy);

/* The number of biases and weights: hidden + outputs + inputs * hidden + hidden * outputs. */
unsigned long qvr_weight_count(const qvr_net *net);

/* Every bias and weight, in the order of the network file: the biases of the hidden
 * neurons then of the outputs; then the weights into hidden neuron 1 from input 1,
 * 2, ..., into hidden neuron 2, and so on; then the weights into output 1 from
 * hidden neuron 1, 2, ..., and so on. WEIGHTS holds qvr_weight_count() values. */
int qvr_weights(const qvr_net *net, float *weights);

/* Sets every bias and weight from WEIGHTS, in the order of qvr_weights; each must be
 * a finite number (QVR_ERR_SAMPLE names the first that is not). The momentum terms
 * are kept. */
int qvr_set_weights(qvr_net *net, const float *weights);

/* The network file's bytes in memory: DATA receives a buffer of SIZE bytes, which the
 * caller frees with qvr_free_memory. */
int qvr_save_memory(const qvr_net *net, void **data, unsigned long *size);
void qvr_free_memory(void *data);

/* The network of the SIZE bytes at DATA, as qvr_load reads them from a file. */
int qvr_load_memory(const void *data, unsigned long size, qvr_net **net);

/* qvr_load, but a layer of 0 neurons, which the qvr program builds and trains as it
 * is (a network of inputs and outputs alone, say), is taken too. */
int qvr_load_empty_layers(const char *path, qvr_net **net);

/* ---------------------------------------------------------------- prediction
 *
 * The encoding that qvr-import writes beside a network (BASE.encoding beside
 * BASE.net) says how the columns of a CSV file become the network's inputs and
 * its target the outputs: with it a program predicts raw rows as qvr-eval does.
 * Its calls report a failure through qvr_error_message(NULL). */

#define QVR_ERR_ENCODING 13     /* an encoding file is not one, or does not fit the network */
#define QVR_ERR_ROW 14          /* a row's field is not what its column takes */
#define QVR_ERR_PATIENCE 15     /* the held-out score had not risen for `patience` reports */

/* An encoding. Opaque; never changed once read, so any number of threads may share it. */
typedef struct qvr_encoding qvr_encoding;

/* The kinds of an encoding's columns. */
#define QVR_COLUMN_NUMERIC 0
#define QVR_COLUMN_CATEGORICAL 1
#define QVR_COLUMN_TARGET 2     /* the outputs: a class, or a regression's number */
#define QVR_COLUMN_IGNORED 3
#define QVR_COLUMN_DATE 4

/* The encoding file at PATH. QVR_ERR_SYSTEM where it cannot be opened (errno says
 * why), QVR_ERR_ENCODING where it is not one, the message naming its line. */
int qvr_encoding_load(const char *path, qvr_encoding **encoding);

/* The encoding beside the network file NET_PATH: NET_PATH with its extension, where
 * it has one, made .encoding. */
int qvr_encoding_beside(const char *net_path, qvr_encoding **encoding);

/* The path of the encoding beside NET_PATH, as qvr_encoding_beside reads it, into
 * PATH of SIZE bytes, cut short where it does not fit; returns its whole length,
 * as snprintf does. */
unsigned long qvr_encoding_path_beside(const char *net_path, char *path, unsigned long size);

/* Frees the encoding; null is allowed. */
void qvr_encoding_free(qvr_encoding *encoding);

/* The number of CSV columns (the target and the ignored ones included), of the
 * network's inputs and outputs, and of the classes (0 for a regression); any
 * pointer may be null. */
int qvr_encoding_sizes(const qvr_encoding *encoding, unsigned long *columns, unsigned long *inputs,
                       unsigned long *outputs, unsigned long *classes);

/* 1 where the target is a regression's number, 0 where it is a class (and for null). */
int qvr_encoding_is_regression(const qvr_encoding *encoding);

/* The name of class K (in output order), or null past the last. */
const char *qvr_encoding_class(const qvr_encoding *encoding, unsigned long k);

/* The header's name of COLUMN (from 0, in file order), and its kind (QVR_COLUMN_*)
 * where KIND is not null; null past the last column. */
const char *qvr_encoding_column(const qvr_encoding *encoding, unsigned long column, int *kind);

/* The separator of the encoding's CSV files (',', ';', '\t', '|', or ' ' for runs of
 * blanks), and another one for a file written otherwise: QVR_ERR_OPTION for any
 * other character. Setting it changes the encoding, which must not be shared then. */
char qvr_encoding_separator(const qvr_encoding *encoding);
int qvr_encoding_set_separator(qvr_encoding *encoding, char separator);

/* The number of features: the columns that feed the network (numeric, categorical
 * and date ones), whose values qvr_encode_values takes in file order. */
unsigned long qvr_encoding_feature_count(const qvr_encoding *encoding);

/* The places of a categorical column's categories, as PLACE tells them. */
#define QVR_CATEGORY_NAMED 0
#define QVR_CATEGORY_MISSING 1  /* the category of missing values: no name ("") */
#define QVR_CATEGORY_RARE 2     /* the one of rare and unseen categories: no name ("") */

/* The name of category K (from 0, in input order) of categorical COLUMN, and where
 * PLACE is not null what it is; null past the last or for another kind of column. */
const char *qvr_encoding_category(const qvr_encoding *encoding, unsigned long column, unsigned long k, int *place);

/* The inputs of one raw row, as qvr-import encoded its rows, into INPUTS (as many as
 * the network's): from COUNT text fields, one per column of the encoding as a CSV
 * row gives them (a field of the target or an ignored column is not read and may
 * be null); a field that is one of the encoding's missing-value texts is missing.
 * QVR_ERR_ROW for a field that its column does not take, the message naming it as
 * "SOURCE:LINE: column N (NAME): why" (SOURCE "row" where it is null). */
int qvr_encode_fields(const qvr_encoding *encoding, unsigned long count, const char *const *fields,
                      const char *source, unsigned long line, float *inputs);

/* The expected outputs of the row's target field, as qvr-import encoded them for
 * training; QVR_ERR_ROW where it is none of the classes, or no number for a
 * regression. */
int qvr_encode_target(const qvr_encoding *encoding, unsigned long count, const char *const *fields,
                      const char *source, unsigned long line, float *outputs);

/* The same from one float per feature (qvr_encoding_feature_count), in file order,
 * NaN for a missing value: a numeric column's number; a date's day count, the days
 * since 1970-01-01 plus the seconds of the day / 86400 (in float); a categorical
 * column's place among its categories (qvr_encoding_category), any value that is
 * no place being an unseen category. As qvr-export's models take a raw row. */
int qvr_encode_values(const qvr_encoding *encoding, const float *values, float *inputs);

/* What a network makes of a row: the class read off its outputs (with one output,
 * class 1 from 0.5 up; with several, the largest output), or a regression's number
 * in the target's units, as qvr-eval --predict prints it. */
typedef struct qvr_prediction {
    long class_index;        /* -1 for a regression */
    const char *class_name;  /* the encoding's name of the class; null for a regression */
    float value;             /* a regression's number; NaN for a class */
} qvr_prediction;

/* The prediction of the network's OUTPUTS (as qvr_run gives them). */
int qvr_read_outputs(const qvr_encoding *encoding, const float *outputs, qvr_prediction *prediction);

/* One probability per class from the outputs: with one output o, 1 - o and o; with
 * several, each output over their sum (in float, in output order). QVR_ERR_ENCODING
 * for a regression's encoding. */
int qvr_class_probabilities(const qvr_encoding *encoding, const float *outputs, float *probabilities);

/* The detail of qvr_error_message(NET) alone, without the sentence of its code
 * ("" where it has none): the file, its line and what is wrong there, for a program
 * that words its own messages. */
const char *qvr_error_detail(const qvr_net *net);

/* A model: a network file, or an ensemble file (qvr-train --seeds) whose networks'
 * outputs are averaged, in the file's order, as qvr-eval does; and the encoding of
 * its rows, where there is one. Opaque; the calls that take a const model may share
 * it between threads. */
typedef struct qvr_model qvr_model;

/* The model of the network or ensemble file at PATH, without an encoding. */
int qvr_model_load(const char *path, qvr_model **model);

/* Gives the model the encoding at ENCODING_PATH or, where that is null, the one
 * beside its file where there is one (a model without it runs, but predicts no raw
 * row): QVR_OK with none where none is there. QVR_ERR_ENCODING where the encoding's
 * inputs and outputs are not the network's, or a member of the ensemble lies beside
 * an encoding of other text. */
int qvr_model_read_encoding(qvr_model *model, const char *encoding_path);

/* Frees the model; null is allowed. */
void qvr_model_free(qvr_model *model);

/* The number of inputs, outputs and networks (1 for a network file); any pointer may be null. */
int qvr_model_sizes(const qvr_model *model, unsigned long *inputs, unsigned long *outputs, unsigned long *members);

/* The model's encoding, or null where it has none. It lives as long as the model. */
qvr_encoding *qvr_model_encoding(qvr_model *model);

/* The samples that the model's (first) network file holds, its training samples:
 * COUNT, and pointers to their inputs and outputs laid out as qvr_set_samples takes
 * them, valid as long as the model; any pointer may be null. */
int qvr_model_samples(const qvr_model *model, unsigned long *count, const float **inputs, const float **outputs);

/* The outputs for COUNT inputs at once, as qvr_run_batch lays them out: of a network,
 * or the mean of an ensemble's. Running many rows in one call is quicker than one by one. */
int qvr_model_run(const qvr_model *model, unsigned long count, const float *inputs, float *outputs);

/* A raw row's prediction, from text fields as qvr_encode_fields takes them, or from
 * floats as qvr_encode_values does; OUTPUTS, where not null, receives the outputs.
 * QVR_ERR_ENCODING where the model has no encoding. */
int qvr_model_predict_fields(const qvr_model *model, unsigned long count, const char *const *fields,
                             const char *source, unsigned long line, float *outputs, qvr_prediction *prediction);
int qvr_model_predict_values(const qvr_model *model, const float *values, float *outputs,
                             qvr_prediction *prediction);

/* Which field of a CSV file's rows holds each of the encoding's columns, as
 * qvr-eval --csv and --predict read a file that another program wrote. The header
 * names the encoding's columns in their order; it may leave out the ignored ones
 * and, with TARGET_OPTIONAL, the target. A first column with an empty name holds
 * row names (R's write.csv, pandas' to_csv) and is skipped, and so is the first
 * field of rows one field longer than the header (R's write.table). Opaque; it
 * reads the encoding, which must outlive it. */
typedef struct qvr_columns qvr_columns;

/* The columns of the header row's COUNT names, found at SOURCE:LINE for the
 * messages: QVR_ERR_ROW where a name is not the encoding's, naming it and the one
 * expected there. */
int qvr_columns_of_header(const qvr_encoding *encoding, unsigned long count, const char *const *header,
                          const char *source, unsigned long line, int target_optional, qvr_columns **columns);

/* The columns of a file without a header, whose first row has COUNT fields: every
 * column, or all but the target where it is optional and the row one short. */
int qvr_columns_of_first_row(const qvr_encoding *encoding, unsigned long count, int target_optional,
                             qvr_columns **columns);

/* Frees them; null is allowed. */
void qvr_columns_free(qvr_columns *columns);

/* A row's COUNT fields in the encoding's columns, as qvr_encode_fields takes them:
 * ARRANGED receives one pointer per column of the encoding, a field of the row's
 * own or "" for a column that the file leaves out. The first row that it arranges
 * tells whether rows begin with a row name. QVR_ERR_ROW for a row with another
 * number of fields. */
int qvr_columns_arrange(qvr_columns *columns, unsigned long count, const char *const *fields, const char *source,
                        unsigned long line, const char **arranged);

/* The target's column (from 0) and, for a regression, the range and the mean of
 * the training rows' values, in its units (0 for classes); any pointer may be null. */
int qvr_encoding_target(const qvr_encoding *encoding, unsigned long *column, float *min, float *max, float *mean);

/* What qvr-eval reports of a model on samples. Opaque. */
typedef struct qvr_evaluation qvr_evaluation;

/* COUNT samples through the model: INPUTS and the expected OUTPUTS (the targets as
 * the encoding encodes them) laid out as qvr_set_samples takes them. The classes'
 * figures are read off the outputs as qvr_read_outputs reads them; where the
 * model's encoding is a regression's, the figures of the target's units too. */
int qvr_model_evaluate(const qvr_model *model, unsigned long count, const float *inputs, const float *targets,
                       qvr_evaluation **evaluation);

/* Frees it; null is allowed. */
void qvr_evaluation_free(qvr_evaluation *evaluation);

/* The samples, those whose class the model got right, and the number of classes
 * (2 for one output); any pointer may be null. */
int qvr_evaluation_accuracy(const qvr_evaluation *evaluation, unsigned long *samples, unsigned long *right,
                            unsigned long *classes);

/* The samples of class TARGET that the model put in class CHOSEN; 0 past the classes. */
unsigned long qvr_evaluation_confusion(const qvr_evaluation *evaluation, unsigned long target, unsigned long chosen);

/* Of class K: its samples, the samples put in it, and the shares that the model
 * put there rightly (precision), of its samples that it put there (recall), and
 * 2 right / (samples + chosen) (F1); a share of no samples is NaN. */
int qvr_evaluation_class(const qvr_evaluation *evaluation, unsigned long k, unsigned long *samples,
                         unsigned long *chosen, double *precision, double *recall, double *f1);

/* The mean of the recalls of the classes that have samples; NaN where none has. */
double qvr_evaluation_balanced_accuracy(const qvr_evaluation *evaluation);

/* The largest and the mean sample error, half the sum of the squared differences
 * of the outputs and the targets, as training measures it. */
int qvr_evaluation_errors(const qvr_evaluation *evaluation, float *largest, double *mean);

/* A regression's mean absolute error, root mean squared error and R^2 in the
 * target's units: of the model, or with BASELINE of always answering the training
 * rows' mean; any pointer may be null. QVR_ERR_ENCODING where the model is no
 * regression's. */
int qvr_evaluation_regression(const qvr_evaluation *evaluation, int baseline, double *mae, double *rmse, double *r2);

/* The class of most of COUNT targets of OUTPUTS outputs each (the first of equal
 * counts; 0 for none): the answer of a rule that knows nothing of the inputs. */
unsigned long qvr_majority_class(unsigned long count, const float *targets, unsigned long outputs);

#ifdef __cplusplus
}
#endif

#endif
