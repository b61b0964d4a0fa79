#include "app/mainwindow/FirstShowPicture.h"

#include "app/mainwindow/WindowPicture.h"
#include "app/widgets/PendingLayouts.h"
#include "app/x11/X11BackgroundPicture.h"

#include <QEvent>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

FirstShowPicture::FirstShowPicture(QWidget* window) : QObject(window), m_windowHandle(window->windowHandle())
{
    if (!X11BackgroundPicture::Available() || !m_windowHandle || !window->updatesEnabled()) {
        deleteLater();
        return;
    }
    // Its layouts run with its first paint: the picture is the page as that paint shows it.
    PendingLayouts::Run(window);
    const QPixmap picture = WindowPicture::Of(window, window->size());
    m_picture = std::make_unique<X11BackgroundPicture>(window, picture.toImage());
    if (m_picture->Shown())
        m_windowHandle->installEventFilter(this);
    else
        deleteLater();
}

FirstShowPicture::~FirstShowPicture() = default;

bool FirstShowPicture::eventFilter(QObject*, QEvent* event)
{
    // The window paints and puts its first frame while its first expose is handled.
    if (event->type() == QEvent::Expose && m_windowHandle && m_windowHandle->isExposed()) {
        m_windowHandle->removeEventFilter(this);
        deleteLater();
    }
    return false;
}
