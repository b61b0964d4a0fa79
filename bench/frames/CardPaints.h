#pragma once

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

// Calls a hook each time the card page has been painted into its window's backing store, once
// the repaint that painted it (and its flush to the window system) is done, with the count of
// such repaints since it was armed: 1 for the page's first. A page rendered elsewhere, into a
// picture of it, is not such a paint.
class CardPaints : public QObject {
public:
    // cardPage: the window's card page, or none.
    CardPaints(QWidget& window, std::function<QWidget*()> cardPage) : m_window(window), m_cardPage(std::move(cardPage))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CardPaints() override { QCoreApplication::instance()->removeEventFilter(this); }
    CardPaints(const CardPaints&) = delete;
    CardPaints& operator=(const CardPaints&) = delete;

    void Arm(std::function<void(int)> hook)
    {
        m_hook = std::move(hook);
        m_repaints = 0;
        m_pending = false;
    }
    void Disarm() { m_hook = nullptr; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!m_hook || m_pending || event->type() != QEvent::Paint || !receiver->isWidgetType())
            return false;
        // The page itself gets no paint event where its children cover it.
        QWidget* page = m_cardPage();
        auto* painted = static_cast<QWidget*>(receiver);
        if (!page || (painted != page && !page->isAncestorOf(painted)))
            return false;
        QBackingStore* store = m_window.backingStore();
        if (!store || PaintedInto(*painted) != store->paintDevice())
            return false;
        // Once for the whole repaint: the hook comes after it.
        m_pending = true;
        QTimer::singleShot(0, this, [this]() {
            m_pending = false;
            if (m_hook)
                m_hook(++m_repaints);
        });
        return false;
    }

private:
    // Where a widget's paint event paints: QWidget keeps it to itself, for QPainter.
    struct Redirection : QWidget {
        static QPaintDevice* Of(const QWidget& widget) { return (widget.*(&Redirection::redirected))(nullptr); }
    };
    static QPaintDevice* PaintedInto(const QWidget& widget) { return Redirection::Of(widget); }

    QWidget& m_window;
    std::function<QWidget*()> m_cardPage;
    std::function<void(int)> m_hook;
    int m_repaints = 0;
    bool m_pending = false;
};
