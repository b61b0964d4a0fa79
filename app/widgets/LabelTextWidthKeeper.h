#pragma once

#include <QObject>
#include <QString>

class QEvent;
class QLabel;

// Keeps a one-line label at least as wide as its whole text, and never narrower than the minimum
// width it had to begin with: a minimum width set on a label takes the place of its text's width
// in a layout, so a longer text would otherwise be cut. A new text is measured when the label's
// parent lays it out again, as it does after each new text, before the parent's layout runs; a
// text already measured is not measured again. A field whose texts come and go is given the
// widest of them, so that it keeps one width. Owned by the label.
class LabelTextWidthKeeper : public QObject {
public:
    // When a new width is laid out up to the window.
    enum class WindowLayout {
        // At once, from the label's parent up, so that no frame is painted with the new text cut.
        Now,
        // With the window's own layout requests: for a window that lays itself out before it
        // paints (the card window, once per update rather than once per label).
        WithTheWindow,
    };

    explicit LabelTextWidthKeeper(QLabel* label, const QString& widestText = QString(),
                                  WindowLayout windowLayout = WindowLayout::Now);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();
    void LayOutUpToTheWindow();

    QLabel* m_label;
    int m_baseMinimumWidth;
    QString m_widestText;
    WindowLayout m_windowLayout;
    // What the last measure was made of: the width counts only for that text in that font.
    bool m_measured = false;
    QString m_measuredText;
    int m_widestTextWidth = 0;
};
