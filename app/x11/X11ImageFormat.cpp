/*
 * A TrueColor visual in host byte order maps to RGB32 for 32-bit pixels with 8-bit channels at
 * depth 24 or 32, and to RGB16 for 5-6-5 pixels at depth 16. Every other combination is
 * Format_Invalid.
 */
#include "app/x11/X11ImageFormat.h"

#include <tuple>

QImage::Format X11ImageFormat(const xcb_visualtype_t& visual, std::uint8_t depth, std::uint8_t bitsPerPixel,
                              bool hostByteOrder)
{
    if (!hostByteOrder || visual._class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return QImage::Format_Invalid;
    const auto masks = std::make_tuple(visual.red_mask, visual.green_mask, visual.blue_mask);
    if (bitsPerPixel == 32 && (depth == 24 || depth == 32) && masks == std::make_tuple(0xff0000u, 0xff00u, 0xffu))
        return QImage::Format_RGB32;
    if (bitsPerPixel == 16 && depth == 16 && masks == std::make_tuple(0xf800u, 0x7e0u, 0x1fu))
        return QImage::Format_RGB16;
    return QImage::Format_Invalid;
}
