#pragma once

#include <QObject>
#include <QString>

class QEvent;
class QLabel;

// Keeps a one-line label at least as wide as its whole text, and never narrower than the minimum
// width it had to begin with: a minimum width set on a label takes the place of its text's width
// in a layout, so a longer text would otherwise be cut. The width is brought up to date whenever
// the label's parent lays it out again, as it does after each new text, and when the label is
// shown or its font changes. A field whose texts come and go is given the widest of them, so that
// it keeps one width. Owned by the label.
class LabelTextWidthKeeper : public QObject {
public:
    explicit LabelTextWidthKeeper(QLabel* label, const QString& widestText = QString());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    QLabel* m_label;
    int m_baseMinimumWidth;
    QString m_widestText;
};
