#pragma once

#include <QLabel>
#include <QString>

class QEvent;

// A one-line label whose size hints hold its whole text: the text it shows and, if given, the
// widest text it may show, so that a field whose texts come and go keeps one width. A minimum
// width set on a label would take the place of its text's width in a layout and cut a longer
// text: the minimum width its form set, by its first polish, is kept as the least width of the
// hints instead. The widest text is measured once for each font; the text shown is measured by the
// label when it changes.
class WholeTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit WholeTextLabel(QWidget* parent = nullptr);

    void SetWidestText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The least width of the hints: the form's, and the widest text's with the room around it.
    int LeastWidth() const;
    // What the label puts beside its text: margins, frame and indent.
    int RoomBesideText() const;

    int m_formWidth = 0;
    QString m_widestText;
    mutable int m_widestTextWidth = -1; // -1 until measured in the label's font
};
