/*
 * Keeps the set of held keys from key events seen by an event filter on the application, emptied
 * whenever the application stops being active. The one tracker is created on first use, parented
 * to the application and reached through Instance; tests drive Press, Release and ReleaseAll
 * directly.
 */
#include "app/core/KeyStateTracker.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <stdexcept>

KeyStateTracker& KeyStateTracker::Instance()
{
    // Parented to the application object, so it goes with it; a later application object
    // (one per test program at most, but be safe) gets a fresh tracker.
    static QPointer<KeyStateTracker> instance;
    if (!instance) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            throw std::runtime_error("KeyStateTracker needs a QGuiApplication");
        instance = new KeyStateTracker(app);
        app->installEventFilter(instance);
        // This state change and ApplicationDeactivate below both clear the set, since a key
        // released while another application has focus would otherwise stay down.
        QObject::connect(app, &QGuiApplication::applicationStateChanged, instance, [](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive && instance)
                instance->ReleaseAll();
        });
    }
    return *instance;
}

KeyStateTracker::KeyStateTracker(QObject* parent) : QObject(parent)
{
}

bool KeyStateTracker::IsKeyDown(int key) const
{
    return m_heldKeys.count(key) != 0;
}

void KeyStateTracker::Press(int key)
{
    m_heldKeys.insert(key);
}

void KeyStateTracker::Release(int key)
{
    m_heldKeys.erase(key);
}

void KeyStateTracker::ReleaseAll()
{
    m_heldKeys.clear();
}

bool KeyStateTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (!keyEvent->isAutoRepeat())
            Press(keyEvent->key());
        break;
    }
    case QEvent::KeyRelease: {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        // Auto-repeat releases are ignored, so a key held long enough to repeat stays in the set.
        if (!keyEvent->isAutoRepeat())
            Release(keyEvent->key());
        break;
    }
    case QEvent::ApplicationDeactivate:
        ReleaseAll();
        break;
    default:
        break;
    }
    // The event always passes on; the filter only watches.
    return QObject::eventFilter(watched, event);
}
