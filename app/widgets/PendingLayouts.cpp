#include "app/widgets/PendingLayouts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>
#include <vector>

namespace {

// While it collects, takes every posted layout request out of the queue: those of the window's
// widgets to be sent now, the others to be posted again after, for their own turn. It filters
// only while it collects: no other event pays for it, and what the sent requests run may lay out
// another window in its own way.
class LayoutRequestSorter : public QObject {
public:
    explicit LayoutRequestSorter(QWidget* window) : m_window(window) {}
    ~LayoutRequestSorter() override
    {
        for (const QPointer<QObject>& receiver : m_kept) {
            if (receiver)
                QCoreApplication::postEvent(receiver, new QEvent(QEvent::LayoutRequest));
        }
    }
    LayoutRequestSorter(const LayoutRequestSorter&) = delete;
    LayoutRequestSorter& operator=(const LayoutRequestSorter&) = delete;

    // The window's widgets whose requests were posted so far, in their order. Requests posted
    // while they are sent wait for the next call.
    std::vector<QPointer<QWidget>> Collect()
    {
        QCoreApplication* application = QCoreApplication::instance();
        application->installEventFilter(this);
        const auto removed = qScopeGuard([this, application]() { application->removeEventFilter(this); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<QPointer<QWidget>> own;
        own.swap(m_own);
        return own;
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::LayoutRequest)
            return false;
        if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->window() == m_window)
            m_own.emplace_back(static_cast<QWidget*>(receiver));
        else
            m_kept.emplace_back(receiver);
        return true;
    }

private:
    QWidget* m_window;
    std::vector<QPointer<QWidget>> m_own;
    std::vector<QPointer<QObject>> m_kept;
};

// A pass sends the requests posted before it; each layout that changes its widget's hint posts
// one to the widget above, for the next pass. Far more passes than any window is deep.
constexpr int MostPasses = 64;

} // namespace

void PendingLayouts::Run(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    LayoutRequestSorter sorter(window);
    for (int pass = 0; pass < MostPasses; ++pass) {
        const std::vector<QPointer<QWidget>> own = sorter.Collect();
        if (own.empty())
            break;
        for (const QPointer<QWidget>& widget : own) {
            if (!widget)
                continue;
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(widget, &request);
        }
    }
}
