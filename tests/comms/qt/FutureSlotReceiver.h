#pragma once

#include "comms/async/FuturePtr.h"

#include <QObject>
#include <string>
#include <vector>

// Receives delivered futures on its own thread and records what their get() gave.
class FutureSlotReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> results;
    bool allOnOwnThread = true;

public slots:
    void HandleSnapshotGathered(FuturePtr<void>::type fut);
    void HandleParamValuesGathered(FuturePtr<std::vector<std::string>>::type fut);

private:
    void NoteThread();
};
