/*
 * Writes the width, then " x ", then the height, with no padding and no unit.
 */
#include "tests/app/support/SizeText.h"

#include <QSize>

std::string SizeText(const QSize& size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}
