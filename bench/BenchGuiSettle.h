#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

// Runs the event loop until the windows have settled: a whole round in which no layout, paint or
// resize is done. A layout request travels up one widget per round, and a window's new size
// comes back through the window system, so one round is not enough.
class GuiSettler : public QObject {
public:
    GuiSettler() { QCoreApplication::instance()->installEventFilter(this); }
    ~GuiSettler() override { QCoreApplication::instance()->removeEventFilter(this); }
    GuiSettler(const GuiSettler&) = delete;
    GuiSettler& operator=(const GuiSettler&) = delete;

    // Returns the paint events delivered since the last call, in the loop or not.
    int Settle()
    {
        for (int round = 0; round < MaxRounds; ++round) {
            m_busy = false;
            QCoreApplication::processEvents();
            if (!m_busy)
                break;
        }
        const int paints = m_paints;
        m_paints = 0;
        return paints;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            ++m_paints;
            m_busy = true;
            break;
        case QEvent::LayoutRequest:
        case QEvent::UpdateRequest:
        case QEvent::Resize:
        case QEvent::Expose:
            m_busy = true;
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int MaxRounds = 100;
    bool m_busy = false;
    int m_paints = 0;
};
