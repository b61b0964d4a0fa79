#pragma once

#include <QRegion>

class QImage;

// Pixels of two pictures of one size that differ outside `left`, all of them when the sizes differ.
int DifferingPixels(const QImage& one, const QImage& other, const QRegion& left = QRegion());
