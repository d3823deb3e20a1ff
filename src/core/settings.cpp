/*
 * Defines the shared step and momentum, starting at learn's own defaults.
 */
#include "settings.h"

float stp = START_STP;
float alp = START_ALP;
