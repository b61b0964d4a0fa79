#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;
class QWindow;
class X11BackgroundPicture;

// Under X11 a window manager that does not composite shows a newly mapped window empty until the
// program has painted it. Made as the window is shown, before it is mapped: the X server fills the
// window with a picture of it from the start, until its first paint has reached the screen.
// Owned by the window until then.
class FirstShowPicture : public QObject {
public:
    explicit FirstShowPicture(QWidget* window);
    ~FirstShowPicture() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_windowHandle;
    std::unique_ptr<X11BackgroundPicture> m_picture;
};
