// Plain decimals to floats: an optional sign, digits, and a point with digits after
// it or not, as a saved network file writes every value. strtof is the reference:
// it turns the decimal into the float nearest to its exact value (ties to even),
// rounding once, and so does plain_decimal_value, in integers and without the C
// library's arbitrary-precision arithmetic, which costs several times more.
#ifndef QVR_DECIMAL_FLOAT_H
#define QVR_DECIMAL_FLOAT_H

// Whether [p, end) is a plain decimal, all of which strtof takes.
bool is_plain_decimal(const char* p, const char* end);

// The float that strtof gives for the plain decimal [p, end); false, with `v`
// untouched, when [p, end) is no plain decimal. Safe on several threads at once.
bool plain_decimal_value(const char* p, const char* end, float& v);

// The same for the longest plain decimal that starts at p and ends at `end` at the
// latest: its end, with its float in `v`; null where no digit follows the sign.
const char* plain_decimal_prefix(const char* p, const char* end, float& v);

#endif
