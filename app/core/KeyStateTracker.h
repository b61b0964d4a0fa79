#pragma once

#include <QObject>
#include <set>

// Which keys are held down right now, for the few commands that depend on a key being held
// (the raw view of the IO points, a raw output write). Read through this interface so that
// tests can say which keys are held.
class IKeyState {
public:
    // A Qt::Key value (Qt::Key_Shift for either Shift key).
    virtual bool IsKeyDown(int key) const = 0;

protected:
    ~IKeyState() = default;
};

// Tracks presses and releases application-wide through an event filter on the application
// object. Qt delivers one key event to several receivers (the window, the focused widget, its
// parents), so the tracker keeps a set of held keys rather than counts. Auto-repeats are
// ignored; everything is forgotten when the application loses focus, since the releases then
// go elsewhere.
class KeyStateTracker : public QObject, public IKeyState {
    Q_OBJECT
public:
    // The process-wide tracker, created and installed on the application object on first use.
    // Needs a QGuiApplication; lives as long as it.
    static KeyStateTracker& Instance();

    bool IsKeyDown(int key) const override;

    // What the event filter does with an event; tests call these to hold keys directly.
    void Press(int key);
    void Release(int key);
    void ReleaseAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyStateTracker(QObject* parent);

    std::set<int> m_heldKeys;
};

// The key state the program reads: the process-wide tracker.
inline const IKeyState& CurrentKeyState()
{
    return KeyStateTracker::Instance();
}
