#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QWidget;

// Every frame a top-level window paints, taken as it is painted: the window's size, the size the
// window system has given it, what the test asks of it, and the texts a user cannot read whole
// (the shared text checker). A frame is one painting pass of the window: it begins with the
// window's update request or the window system's expose, and is taken at the first widget it
// paints.
class WindowPaintRecorder : public QObject {
public:
    struct Frame {
        QSize size;
        QSize windowSystemSize;
        bool marked = false; // the test's question about the window, asked at paint time
        std::vector<std::string> cut;
    };

    explicit WindowPaintRecorder(QWidget* window, std::function<bool()> mark = {});
    ~WindowPaintRecorder() override;

    const std::vector<Frame>& Frames() const { return m_frames; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<bool()> m_mark;
    bool m_passBegun = false;
    std::vector<Frame> m_frames;
};

// One line per frame, for failure messages.
std::string Describe(const WindowPaintRecorder::Frame& frame);
