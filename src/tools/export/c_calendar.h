// The part of an exported header that gives a date feature its calendar inputs.
#ifndef QVR_EXPORT_C_CALENDAR_H
#define QVR_EXPORT_C_CALENDAR_H

#include <string>

// PREFIX_calendar(x, in): the four calendar inputs of the day count x into in[0..4),
// as data::calendar_inputs computes them, the sines and cosines read from a table of
// its own floats so that no C library's sin or cos is trusted with a bit.
std::string c_calendar(const std::string& prefix);

#endif
