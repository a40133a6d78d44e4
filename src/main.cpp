// Entry point of Zorko Vider.
#include <allegro.h>

#include "shell.h"

int main() { return gra(); }
END_OF_MAIN()
