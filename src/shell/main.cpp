// Entry point of Zorko Vider.
#include <allegro.h>

#include "shell/shell.h"

int main(int argc, char **argv) { return gra(argc, argv); }
END_OF_MAIN()
