#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <string>
#include <vector>

// An argument type that counts its live copies, to show what a package owns.
struct LiveCounter {
    static std::atomic<int> live;
    int value = 0;

    LiveCounter() { ++live; }
    explicit LiveCounter(int value) : value(value) { ++live; }
    LiveCounter(const LiveCounter& other) : value(other.value) { ++live; }
    LiveCounter& operator=(const LiveCounter&) = default;
    ~LiveCounter() { --live; }
};
Q_DECLARE_METATYPE(LiveCounter)

// Records every slot call made on it, as "Name(args)".
class SlotCallReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> calls;

public slots:
    void ResetToBeginning(bool forceFullReset, int errorCode);
    void CreateCardWidget();
    void TakeCounter(LiveCounter counter);
    void TakeText(QString text);
};
