#pragma once

#include "ui_ValueFromUserDlg.h"

#include <QDate>
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;

// A small modal dialog asking for one value, used only through its static functions. Each
// returns true when the user confirmed (the variable then holds the new value) and false when
// the user cancelled; invalid numbers are refused with an information box and asked for again.
// It opens wide enough for the text it is pre-filled with, within the screen.
class ValueFromUserDlg : public QDialog {
    Q_OBJECT
public:
    ValueFromUserDlg(const QString& prompt, QWidget* parent);
    ~ValueFromUserDlg() override;

    static bool GetInt(const QString& prompt, int& value, QWidget* parent);
    static bool GetUInt(const QString& prompt, unsigned int& value, QWidget* parent);
    static bool GetFloat(const QString& prompt, float& value, QWidget* parent);
    static bool GetString(const QString& prompt, QString& value, QWidget* parent);
    static bool GetDate(const QString& prompt, QDate& value, QWidget* parent);
    static bool GetMultiLineText(const QString& prompt, QString& value, QWidget* parent);
    // Choices are 8-bit (Latin-1) texts. False also when confirmed with no choice checked.
    static bool GetChoice(const QString& prompt, std::vector<std::string> choices, int& index, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Puts the input widget, already a child of the input container, into its layout with focus.
    void AddInput(QWidget* input);
    // Runs the dialog with a line edit holding `text` until `take` accepts the confirmed text
    // (true) or the user cancels (false); every refusal shows `invalidMessage`.
    static bool AskNumber(const QString& prompt, const QString& text, const QString& invalidMessage, QWidget* parent,
                          const std::function<bool(const QString&)>& take);

    Ui_ValueFromUserDlg ui;
    QWidget* m_widgetToShow;
    QLineEdit* m_textInput; // the pre-filled text the dialog opens wide enough for; null if none
};
