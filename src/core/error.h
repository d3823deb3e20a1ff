// The library-wide error code of the containers and the neural classes.
#ifndef QVR_ERROR_H
#define QVR_ERROR_H

// 0: the last operation succeeded, 1: index or count out of range, 2: out of memory.
extern int tov_errno;

enum { TOV_OK = 0, TOV_RANGE = 1, TOV_NOMEM = 2 };

#endif
