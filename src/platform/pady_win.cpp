// The pads on Windows: the library's own DirectInput joystick driver finds
// them; nothing stands in its place.
#include "platform/pady.h"

void pady_linuksa() {}
