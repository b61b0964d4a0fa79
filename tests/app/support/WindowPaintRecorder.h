#pragma once

#include "tests/app/support/SizeText.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QWidget;
class QWindow;

// Every frame a top-level window paints, taken as it is painted. A frame is one painting pass of
// the window: it begins with the window's update request or the window system's expose, or with a
// new size or page while a pass goes on, and is taken at the first widget it paints into the
// window's store. The window system's size is the one it reports to the window's QWindow (its
// resize events): the size last asked for (QWindow::size) is not one the screen has shown yet.
class WindowPaintRecorder : public QObject {
public:
    struct Frame {
        QSize size;
        // What the window system had reported when the frame was painted.
        QSize windowSystemSize;
        // The size the frame shows at: the window system's, or, where a size asked for was yet
        // to come, the next one it reported.
        QSize shownSize;
        QPointer<QWidget> page; // the window's central widget, or none
        int pageNumber = 0; // the pages shown while recording, numbered from 0
        bool marked = false; // the test's question about the window, asked at paint time
        int widgetsPainted = 0;
        // Sizes the program gave the window since its last frame: each showed the last frame.
        std::vector<QSize> resizesBefore;
        // Texts a user cannot read whole, and scroll bars that show where they have nothing to
        // scroll or hide where they have.
        std::vector<std::string> cut;
        std::vector<std::string> unsettledBars;
        // What the test's check found.
        std::vector<std::string> faults;
    };
    // Asked of each frame as it is taken.
    using Check = std::function<void(Frame& frame)>;

    explicit WindowPaintRecorder(QWidget* window, std::function<bool()> mark = {}, Check check = {});
    ~WindowPaintRecorder() override;
    WindowPaintRecorder(const WindowPaintRecorder&) = delete;
    WindowPaintRecorder& operator=(const WindowPaintRecorder&) = delete;

    const std::vector<Frame>& Frames() const { return m_frames; }
    // Every size the program gave the window, and every size the window system reported.
    const std::vector<QSize>& GivenSizes() const { return m_given; }
    const std::vector<QSize>& ReportedSizes() const { return m_reported; }
    // Whether a frame showed the page at the window system's size, whole.
    static bool Whole(const Frame& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Record();
    bool DialogOpen() const;

    QPointer<QWidget> m_window;
    std::function<bool()> m_mark;
    Check m_check;
    QPointer<QWindow> m_handle;
    bool m_passBegun = false;
    QPointer<QWidget> m_lastPage;
    int m_pageNumber = 0;
    QSize m_windowSystemSize;
    std::vector<QSize> m_resizesSinceFrame;
    std::vector<QSize> m_given;
    std::vector<QSize> m_reported;
    // Frames painted before the window system reported a size asked for.
    std::vector<std::size_t> m_awaitingSize;
    std::vector<Frame> m_frames;
};

// One line per frame, for failure messages.
std::string Describe(const WindowPaintRecorder::Frame& frame);
