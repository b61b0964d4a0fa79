#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QMessageBox;

// Drives modal dialogs from inside their own event loops: each step is run on the next modal
// widget that becomes active (the same widget counts again once another was active or it was
// hidden). Once no step has run for the time limit, every modal widget is closed, so a test cannot
// hang. The limit is a guard, not a measurement: a loaded machine may take seconds to show a file
// dialog.
class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget* modal)>;

    explicit ModalDriver(std::vector<Step> steps, int limitMs = 30000);

    bool AllStepsRan() const { return m_next == m_steps.size(); }
    bool TimedOut() const { return m_timedOut; }

    // Helpers for steps.
    static void Press(QWidget* modal, int standardButton); // a QDialogButtonBox or QMessageBox button
    static void SetLineText(QWidget* modal, const QString& text);
    static QString LineText(QWidget* modal);

private:
    void Tick();

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QPointer<QWidget> m_actedOn;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_limitMs;
    bool m_timedOut = false;
};
