#include "app/widgets/PendingLayouts.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

namespace {

// Far more passes than a window's layouts take to settle.
constexpr int MostPasses = 16;

// The widgets inside `widget` that are shown with it and not windows of their own, each after the widgets inside it,
// then `widget`: a layout whose hint changes asks the one above it to run again, later in the same
// pass.
void CollectDeepestFirst(QWidget* widget, std::vector<QPointer<QWidget>>& widgets)
{
    for (QObject* child : widget->children()) {
        // One hidden is not in its parent's layout: its requests wait for the event loop.
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow() &&
            !static_cast<QWidget*>(child)->isHidden())
            CollectDeepestFirst(static_cast<QWidget*>(child), widgets);
    }
    widgets.emplace_back(widget);
}

} // namespace

void PendingLayouts::Run(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    std::vector<QPointer<QWidget>> deepestFirst;
    CollectDeepestFirst(window, deepestFirst);
    const auto geometries = [&deepestFirst]() {
        std::vector<QRect> all;
        all.reserve(deepestFirst.size());
        for (const QPointer<QWidget>& widget : deepestFirst)
            all.push_back(widget ? widget->geometry() : QRect());
        return all;
    };
    // A widget moved may ask again (a text fitted to its width, a scroll area's bars): another pass.
    std::vector<QRect> placed = geometries();
    for (int pass = 0; pass < MostPasses; ++pass) {
        for (const QPointer<QWidget>& widget : deepestFirst) {
            // A layout request goes to a widget's layout, or to the widget a widget inside it is in.
            if (!widget || widget->children().isEmpty())
                continue;
            QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
            // Its bars, shown or hidden for its new ranges.
            if (qobject_cast<QAbstractScrollArea*>(widget))
                QCoreApplication::sendPostedEvents(widget, QEvent::MetaCall);
        }
        std::vector<QRect> now = geometries();
        if (now == placed)
            break;
        placed.swap(now);
    }
}
