/*
 * Counts the pixels where two pictures differ outside a region, comparing both as 32-bit RGB so
 * that differing formats compare alike, row by row.
 */
#include "tests/app/DifferingPixels.h"

#include <QImage>
#include <algorithm>

int DifferingPixels(const QImage& one, const QImage& other, const QRegion& left)
{
    const QImage a = one.convertToFormat(QImage::Format_RGB32);
    const QImage b = other.convertToFormat(QImage::Format_RGB32);
    // A size mismatch counts every pixel of the larger picture as differing.
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            differing += lineA[x] != lineB[x] && !left.contains(QPoint(x, y));
    }
    return differing;
}
