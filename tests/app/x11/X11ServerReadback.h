#pragma once

#include <QImage>
#include <cstdint>
#include <xcb/xcb.h>

class QWidget;

// What the X server holds of a window, read back on the program's own connection: what a user
// sees there before the program paints.

// The program's connection, or none off the xcb platform.
xcb_connection_t* X11Connection();
xcb_window_t X11IdOf(const QWidget& window);
int X11Depth(const QWidget& window);
// The window's pixels as the server has them now, 0xRRGGBB each, at the window's pixel size: at
// 15, 16, 24 and 30 bits.
QImage X11ServerShows(const QWidget& window);
// Pixels that differ, or -1 where the sizes do.
int DifferingPixels(const QImage& shown, const QImage& expected);
// Whether the server fills the window with a background of its own once it is cleared, as at an
// expose: with none it leaves what was drawn there, here black.
bool X11ServerFillsBackground(const QWidget& window);
