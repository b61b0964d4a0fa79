#pragma once

#include <QObject>

class KorvanelCardWidget;
class QEvent;
class QWidget;

// Gives a window the width its card window's rows need, within the screen, and keeps following
// the rows while the window still has the width chosen here: a row that grows (a profile with
// limits, every item of a point shown) widens the window. Once the window's width is set by
// anyone else (the user, above all) it is left alone, and a horizontal scroll bar reaches the
// rest of a row. Owned by the card window, so it goes with it.
class CardWindowWidthFollower : public QObject {
public:
    CardWindowWidthFollower(QWidget* window, KorvanelCardWidget* card);

    // Resizes the window to `height` and to the rows' width, at least `smallestWidth`.
    void ChooseWidth(int smallestWidth, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowRows();
    int WithinScreen(int width) const;
    void Resize(int width, int height);

    QWidget* m_window;
    KorvanelCardWidget* m_card;
    // The width chosen here while it is still the window's; -1 when none.
    int m_chosenWidth = -1;
    bool m_resizing = false;
};
