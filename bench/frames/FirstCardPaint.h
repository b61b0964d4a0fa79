#pragma once

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

// Calls a hook once the card page has first been painted into its window's backing store, after
// the repaint that painted it (and its flush to the window system) is done. A page rendered
// elsewhere, into a picture of it, is not that paint.
class FirstCardPaint : public QObject {
public:
    // cardPage: the window's card page, or none.
    FirstCardPaint(QWidget& window, std::function<QWidget*()> cardPage)
        : m_window(window), m_cardPage(std::move(cardPage))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstCardPaint() override { QCoreApplication::instance()->removeEventFilter(this); }
    FirstCardPaint(const FirstCardPaint&) = delete;
    FirstCardPaint& operator=(const FirstCardPaint&) = delete;

    // The next card page painted into the window calls the hook.
    void Arm(std::function<void()> hook) { m_hook = std::move(hook); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!m_hook || event->type() != QEvent::Paint || !receiver->isWidgetType())
            return false;
        // The page itself gets no paint event where its children cover it.
        QWidget* page = m_cardPage();
        auto* painted = static_cast<QWidget*>(receiver);
        if (!page || (painted != page && !page->isAncestorOf(painted)))
            return false;
        QBackingStore* store = m_window.backingStore();
        if (!store || PaintedInto(*painted) != store->paintDevice())
            return false;
        QTimer::singleShot(0, this, m_hook);
        m_hook = nullptr;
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
    std::function<void()> m_hook;
};
