// The pads on Linux: the game's own driver for the library's joystick support,
// in place of the library's (its src/linux/ljoy.c, which it follows: the same
// devices, settings, axes and sticks), but for three things:
//   - every device from 0 to 7 is tried: a missing one does not end the
//     search, so a pad left at the second device after the first is unplugged
//     is found (the library's search stops at the first missing device);
//   - a device without buttons, or that says it is an accelerometer (its name
//     or its input properties), is no pad: a laptop's accelerometer, which
//     Linux shows as a joystick of three axes, neither moves the menus nor
//     takes a pad's number;
//   - a pad that disappears (unplugged: a read error; end of file) is closed
//     and releases at once every button and axis it held.
// The device of the N-th (from 0) is the library's setting [joystick]
// joystick_device_N (joystick_device for the first) when given, else
// /dev/input/jsN, else /dev/jsN. Pads are numbered in the order found.
#pragma once

struct JOYSTICK_DRIVER;

// Makes the library's install_joystick use this driver. Main thread, before
// each install_joystick; nothing without the library's system driver.
void pady_linuksa();

// -------------------------------------------------------------------------
// Parts of the above, declared here for the tests

// The driver: its init, exit and poll fill the library's joy[] and num_joysticks.
JOYSTICK_DRIVER *sterownik_padow();

// Whether a device of this name and these numbers of buttons is a pad:
// not without buttons, nor an accelerometer (by its input properties, or a
// name that says so in any case).
bool to_pad(const char *nazwa, int przyciski, bool akcelerometr);
