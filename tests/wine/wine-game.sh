#!/bin/sh
# The Windows game under wine, started as the end-to-end tests start the Linux
# game (tests/e2e/harness.py): ZORKO_WINE_EXE names zorkovider.exe; wine's
# prefix, debug and DLL settings come from the environment (scripts/wine-check.sh).
exec wine "$ZORKO_WINE_EXE" "$@"
