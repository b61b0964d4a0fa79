#pragma once

#include <QImage>
#include <cstdint>
#include <xcb/xproto.h>

// The QImage format that holds a window's pixels byte for byte as the X server keeps them at
// `depth` in pixels of `bitsPerPixel`, or Format_Invalid where none does: a visual other than
// TrueColor (its pixels index colour maps), other channel masks or pixel sizes, or the server's
// byte order not the host's.
QImage::Format X11ImageFormat(const xcb_visualtype_t& visual, std::uint8_t depth, std::uint8_t bitsPerPixel,
                              bool hostByteOrder);
