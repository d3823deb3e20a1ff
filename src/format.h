// How the program writes numbers.
#ifndef QVR_FORMAT_H
#define QVR_FORMAT_H

// The value to hand to a printf conversion in place of `v`. A NaN's sign and
// payload depend on how the compiler ordered the operands that made it, so every
// NaN becomes the one positive quiet NaN and prints as "nan" in every build; an
// infinity keeps its sign.
double printable(float v);

#endif
