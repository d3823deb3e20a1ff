/*
 * Defines the one status integer shared through the header, initially success.
 */
#include "error.h"

int tov_errno = 0;
