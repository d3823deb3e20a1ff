#include "console.h"
void console_clear() {}
