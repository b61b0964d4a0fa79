#pragma once

#include "app/mainwindow/KorvanelDiagnostics.h"
#include "tests/support/FakeSerialTree.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class KorvanelCardWidget;
class QLabel;

// A main window as main() builds it, over a fake serial tree (no ports unless the test adds them),
// with the settings cleared before it reads them. OpenCalibration is counted.
class TestMainWindow : public KorvanelDiagnostics {
public:
    explicit TestMainWindow(const SerialDeviceRoots& roots, const QString& group = QStringLiteral("MainWindow"))
        : KorvanelDiagnostics(group, nullptr, MainWindowFlags(), roots)
    {
    }
    int calibrationsOpened = 0;

protected:
    void OpenCalibration() override { ++calibrationsOpened; }
};

// Status text and tooltip, as one entry of what the status page showed.
struct StatusShown {
    QString text;
    QString toolTip;
    bool operator==(const StatusShown& other) const { return text == other.text && toolTip == other.toolTip; }
};

// Keeps each text and tooltip the window gives its status label, in order (a repeat of the last
// one once), across rebuilds of the status page; it starts with what the label shows.
class StatusRecorder {
public:
    explicit StatusRecorder(KorvanelDiagnostics& window);
    ~StatusRecorder();
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;

    const std::vector<StatusShown>& Shown() const { return m_shown; }
    // Whether `first` was shown and `then` after it.
    bool ShownInOrder(const StatusShown& first, const StatusShown& then) const;
    void Clear() { m_shown.clear(); }

private:
    void Record(const StatusShown& shown);
    QPointer<KorvanelDiagnostics> m_window;
    std::vector<StatusShown> m_shown;
};

void ClearSettings();
void StoreSetting(const QString& group, const QString& key, const QVariant& value);
QVariant StoredSetting(const QString& group, const QString& key);
bool HasStoredSetting(const QString& group, const QString& key);

// The status page's label, null while the card window shows.
QLabel* StatusLabel(KorvanelDiagnostics& window);
QString StatusText(KorvanelDiagnostics& window);
KorvanelCardWidget* CardWindow(KorvanelDiagnostics& window);
// Runs the event loop until the condition holds; false after the timeout.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
bool WaitForCardWindow(KorvanelDiagnostics& window, int timeoutMs = 20000);
// Clicks the status page's "Simulate card" button.
void ClickSimulate(KorvanelDiagnostics& window);
// Shows the window and waits until it is exposed and active, for key input through it.
void ShowAndActivate(KorvanelDiagnostics& window);
// Key input through the window system, as the user types.
void TypeKey(KorvanelDiagnostics& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
