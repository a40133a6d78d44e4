// Entry point of Zorko Vider on Windows. The executable is a window program,
// so no console opens beside the game. Started from a console (cmd,
// PowerShell, a terminal under wine), its lines go to that console as on
// Linux; started from Explorer, with no console to show them, the lines of a
// failed start are shown in a message box when the game ends with an error.
// mingw-w64's own start-up calls main with the command line split: no
// WinMain from the library.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <winalleg.h>  // windows.h as the library can live with it
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/shell.h"

namespace {

// Whether the standard handle h leads somewhere: a console, a file or a pipe.
bool prowadzi(DWORD h) {
  const HANDLE u = GetStdHandle(h);
  return u != nullptr && u != INVALID_HANDLE_VALUE && GetFileType(u) != FILE_TYPE_UNKNOWN;
}

// Gives stdout and stderr the console of the program that started the game,
// when it has one and they lead nowhere. Without one, stderr goes into a
// temporary file, returned for okno_bledu; null otherwise.
std::FILE *wyjscie_tekstu() {
  if (prowadzi(STD_ERROR_HANDLE)) return nullptr;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!prowadzi(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    return nullptr;
  }
  std::FILE *zapis = std::tmpfile();
  if (zapis) _dup2(_fileno(zapis), 2);
  return zapis;
}

// Shows what the game wrote to stderr in a message box: called at the end of
// a start from Explorer that failed.
void okno_bledu(std::FILE *zapis) {
  std::fflush(stderr);
  std::string tekst;
  std::rewind(zapis);
  char kawalek[512];
  for (std::size_t n; (n = std::fread(kawalek, 1, sizeof kawalek, zapis)) > 0;) tekst.append(kawalek, n);
  if (tekst.empty()) tekst = "zorkovider: the game could not start";
  MessageBoxA(nullptr, tekst.c_str(), "Zorko Vider", MB_OK | MB_ICONERROR);
}

}  // namespace

// Runs the game; the process ends with its status without the library's own
// exit routine: its display shutdown holds the display's lock while it hides
// and restyles the window, whose thread may at that moment be switching the
// game out on the same lock, and both wait for ever (seen under wine, one exit
// in three). The game's own exit path has released what it holds; Windows
// closes the window and the DirectX objects, and puts back the desktop's mode.
int main(int argc, char **argv) {
  // Windows' timers and sleeps to the millisecond, not its default 15.6 ms:
  // the library's 200-a-second ticks and the frame cap of --fps keep time.
  timeBeginPeriod(1);
  std::FILE *zapis = wyjscie_tekstu();
  const int r = gra(argc, argv);
  if (zapis && r != 0 && r < 128) okno_bledu(zapis);
  std::fflush(nullptr);
  std::_Exit(r);
}
