#pragma once

#include "app/mainwindow/KorvanelDiagnostics.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/CalibSimCard.h"
#include "tests/support/FakeSerialTree.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The calibration window's surroundings: an Input Card and an Output Card simulated behind the
// main windows' own links (a second main window "OutputWindow" in output-card mode), over a fake
// serial tree with no ports, so nothing of the machine is touched. The main windows' datalinks
// wait ReplyTimeoutMs for a reply instead of the program's 500 ms.
class QScreen;
class QSlider;

class CalibWindowRig {
public:
    static constexpr unsigned ReplyTimeoutMs = 10000;

    explicit CalibWindowRig(bool outputMode, unsigned short inputSerial = 0, unsigned short outputSerial = 0,
                            int inputCardType = 1);
    ~CalibWindowRig();

    // Opens the calibration window on the board at boardRoots (COM101), answering its message
    // boxes with the buttons; returns the boxes' texts. With a screen, the window opens at its
    // top left corner.
    std::vector<QString> Open(const SerialDeviceRoots& boardRoots, std::vector<int> buttons = {},
                              QScreen* screen = nullptr);
    // Opens the window on the screen, waits until it is shown, and fills it as a user has it: the
    // default parameters, and a user's log folder rather than the test's long temporary home
    // (a longer path scrolls in its field). Null if it was never shown.
    CalibrationWidget* OpenFilledAsAUserHasIt(const SerialDeviceRoots& boardRoots, QScreen* screen);
    CalibSimCard& CardUnderCalibration() { return outputMode ? outputCard : inputCard; }

    bool outputMode;
    FakeSerialTree windowsTree;
    CalibSimCard inputCard;
    CalibSimCard outputCard;
    std::unique_ptr<KorvanelDiagnostics> inputWindow;
    std::unique_ptr<KorvanelDiagnostics> outputWindow;
    QPointer<CalibrationWidget> window;
};

// A step that keeps the box's text and presses the button.
ModalDriver::Step Answer(std::vector<QString>* texts, int button);
// Runs the event loop while action runs, answering boxes with the steps; returns the texts seen.
std::vector<QString> WithBoxes(const std::function<void()>& action, std::vector<int> buttons);
// One of the program's screens of tests/calibration/gui/CalibScreens.json, by name: "square"
// (800 x 800, the first), "laptop" (1366 x 768), "laptop-panel" (1366 x 728), "low" (1366 x 560),
// "desktop" (1920 x 1080). Null, with a failure, on any other set of screens.
QScreen* ScreenNamed(const char* name);
// Runs the event loop until the condition holds; false after the timeout.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// A slider's handle as its style draws it, in the coordinates of the widget that holds it.
QRect SliderHandleIn(const QSlider* slider, const QWidget* holder);

// The window's named child, failing the test when there is none.
template <typename T>
T* Child(QWidget* window, const char* name)
{
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, child) << name;
    return child;
}
