#include "app/widgets/PendingLayouts.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

// Far more passes than a window's layouts take to settle.
constexpr int MostPasses = 16;

} // namespace

void PendingLayouts::Run(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    // Each widget after the widgets inside it: a layout whose hint changes asks the one above it
    // to run again, later in the same pass.
    std::vector<QPointer<QWidget>> deepestFirst{window};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() == window)
            deepestFirst.emplace_back(widget);
    }
    std::reverse(deepestFirst.begin(), deepestFirst.end());
    const auto geometries = [&deepestFirst]() {
        std::vector<QRect> all;
        for (const QPointer<QWidget>& widget : deepestFirst)
            all.push_back(widget ? widget->geometry() : QRect());
        return all;
    };
    // A widget moved may ask again (a text fitted to its width, a scroll area's bars): another pass.
    std::vector<QRect> placed = geometries();
    for (int pass = 0; pass < MostPasses; ++pass) {
        for (const QPointer<QWidget>& widget : deepestFirst) {
            if (widget)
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
