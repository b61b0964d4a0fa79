#pragma once

#include <QObject>

// Runs the layouts the event loop would run next, now: a layout request travels up one widget per
// round, so rounds run until one delivers none.
class PendingLayouts : public QObject {
public:
    static void Run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PendingLayouts() = default;
    int m_requests = 0;
};
