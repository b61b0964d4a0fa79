#pragma once

#include "bench/frames/StepLog.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>

// What the frame drivers share: waits that keep the event loop running, settings kept out of the
// user's, and the handshake with the watcher.
namespace DriverLoop {

// The options every driver takes: --log FILE, --winid FILE, --ready FILE and --pause MS.
struct CommonOptions {
    std::string log;
    std::string winIdFile;
    std::string readyFile;
    int pauseMs = 1500;

    // Whether the option is one of these; it is taken if so.
    bool Take(const std::string& name, const char* value)
    {
        if (name == "--log")
            log = value;
        else if (name == "--winid")
            winIdFile = value;
        else if (name == "--ready")
            readyFile = value;
        else if (name == "--pause")
            pauseMs = QByteArray(value).toInt();
        else
            return false;
        return true;
    }
};

inline void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const long long end = StepLog::Now() + static_cast<long long>(timeoutMs) * 1000000LL;
    while (!condition()) {
        if (StepLog::Now() > end)
            return false;
        Wait(5);
    }
    return true;
}

// Settings and file-dialog state under the scratch folder, never the user's; before the
// application is made.
inline void UseScratchSettings(const QString& scratch)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch);
}

// Writes the window's id to --winid, whole or not at all, and waits (10 s at most) for --ready to
// exist, so that the watcher follows the window from its first frame. Nothing without a --winid.
inline void WaitForWatcher(QWidget& window, const CommonOptions& options)
{
    const std::string& winIdFile = options.winIdFile;
    const std::string& readyFile = options.readyFile;
    if (winIdFile.empty())
        return;
    {
        QFile file(QString::fromStdString(winIdFile + ".tmp"));
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + winIdFile);
        file.write(QByteArray::number(static_cast<qulonglong>(window.winId())) + '\n');
    }
    QFile::rename(QString::fromStdString(winIdFile + ".tmp"), QString::fromStdString(winIdFile));
    if (!readyFile.empty() && !WaitFor([&]() { return QFileInfo::exists(QString::fromStdString(readyFile)); }, 10000))
        throw std::runtime_error("no watcher came");
}

} // namespace DriverLoop
