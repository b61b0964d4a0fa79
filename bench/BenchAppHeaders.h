#pragma once

// The window headers, where this tree keeps them or, for the older trees scripts/bench compares
// with, where they were before the window code was sorted into folders.
#if __has_include("app/cardwindow/KorvanelCardWidget.h")
#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/core/EventLoopTrackingApp.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#else
#include "app/EventLoopTrackingApp.h"
#include "app/KorvanelCardWidget.h"
#include "app/KorvanelDiagnostics.h"
#endif
