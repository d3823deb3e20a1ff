// The terminal layer: clearing the screen, hiding the cursor and the key test.
#ifndef QVR_CONSOLE_H
#define QVR_CONSOLE_H

void console_clear();

#endif
