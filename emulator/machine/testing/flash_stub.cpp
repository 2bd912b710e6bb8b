// No flash chips to reset.
#include "memif.h"

void FlashResetAll() {}
