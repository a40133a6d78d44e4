// On Windows the library's own DirectSound driver plays the sound.
#include "platform/dzwiek.h"

void dzwiek_linuksa() {}
