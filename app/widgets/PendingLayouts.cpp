#include "app/widgets/PendingLayouts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace {

// A widget's request is handled before its parent's, so that the parent sees the request its
// child's layout posts to it in the same pass.
void ChildrenFirst(QWidget* widget, std::vector<QPointer<QWidget>>& order)
{
    for (QObject* child : widget->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            ChildrenFirst(static_cast<QWidget*>(child), order);
    }
    order.push_back(widget);
}

// Counts the layout requests sent, while it lives.
class LayoutRequestCount : public QObject {
public:
    LayoutRequestCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~LayoutRequestCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Take() { return std::exchange(m_requests, 0); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++m_requests;
        return false;
    }

private:
    int m_requests = 0;
};

// A pass handles every request that travels up; a layout that changes a child's hint on the way
// down asks for another. Far more passes than any window needs.
constexpr int MostPasses = 8;

} // namespace

void PendingLayouts::Run(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    LayoutRequestCount count;
    for (int pass = 0; pass < MostPasses; ++pass) {
        std::vector<QPointer<QWidget>> order;
        ChildrenFirst(window, order);
        for (const QPointer<QWidget>& widget : order) {
            if (widget)
                QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
        }
        if (count.Take() == 0)
            break;
    }
}
