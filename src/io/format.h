// How the program writes numbers: the one text of a NaN, and printf's %lu, %f and
// %.16f written by hand for the progress line, where printf would cost more than a
// tiny network's epoch, and for the network file, whose millions of values printf
// would take seconds to write.
#ifndef QVR_FORMAT_H
#define QVR_FORMAT_H

#include <cstddef>
#include <string>

// The value to hand to a printf conversion in place of `v`. A NaN's sign and
// payload depend on how the compiler ordered the operands that made it, so every
// NaN becomes the one positive quiet NaN and prints as "nan" in every build; an
// infinity keeps its sign.
double printable(float v);

// The shortest text of printf's %g with 6 to 9 significant digits that strtof reads
// back as `v` ("928.99" and "0.002", not "928.98999" and "0.00200000009"), for figures
// that people read; 9 digits always read back. NaN is "nan", infinities "inf", "-inf".
std::string shortest_text(float v);

// The longest texts the two writers below produce: 20 digits of a 64-bit count;
// a sign, the 39 integer digits of the largest float, the point and 6 decimals.
const std::size_t ULONG_TEXT_MAX = 20;
const std::size_t FIXED_TEXT_MAX = 47;
const std::size_t FIXED_16_TEXT_MAX = 57;  // the same with 16 decimals

// Writes the bytes of printf("%lu", n) at `out` (no null character); returns the end.
char* write_ulong(char* out, unsigned long n);
// Writes the bytes of printf("%f", printable(v)) at `out` (no null character);
// returns the end. Rounding is to nearest with ties to even, as printf's.
char* write_fixed(char* out, float v);
// Writes the bytes of printf("%.16f", printable(v)) at `out` in the same way.
char* write_fixed_16(char* out, float v);

#endif
