#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class KorvanelCardWidget;
class QEvent;
class QWidget;
class QWindow;

// Gives a window the width its card window's rows need, within the screen, and keeps following
// the rows until the user gives the window a size: a row that grows (a profile with limits, every
// item of a point shown) widens the window. The sizes the program gives the window, its layouts'
// growth above all, do not end the following; a size the window system gives that the program
// did not ask for is the user's, and from then on the window is left alone and a horizontal
// scroll bar reaches the rest of a row. Owned by the card window, so it goes with it.
class CardWindowWidthFollower : public QObject {
public:
    CardWindowWidthFollower(QWidget* window, KorvanelCardWidget* card);

    // The rows' width, at least `smallestWidth`, within the screen: the width ChooseWidth gives.
    static int WidthFor(const QWidget* window, KorvanelCardWidget* card, int smallestWidth);
    // Resizes the window to `height` and to the rows' width, at least `smallestWidth`.
    void ChooseWidth(int smallestWidth, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchWindowHandle();
    // Told by the window system: the user's unless the program gave the window that width.
    void WindowSystemResized(int width);
    void FollowRows();
    static int WithinScreen(const QWidget* window, int width);

    QWidget* m_window;
    KorvanelCardWidget* m_card;
    QPointer<QWindow> m_handle;
    bool m_following = false;
    // The widths the program gave the window that the window system may yet report, oldest first.
    std::vector<int> m_givenWidths;
};
