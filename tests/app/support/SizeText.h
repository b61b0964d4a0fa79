#pragma once

#include <string>

class QSize;

// A size as a failure shows it: "458 x 400".
std::string SizeText(const QSize& size);
