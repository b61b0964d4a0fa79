#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

// A slot target that writes each call it gets into a shared log.
class CallRecorder : public QObject {
    Q_OBJECT
public:
    CallRecorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}

    bool ranOffGuiThread = false;

public slots:
    void Record(int n);
    // Records, then destroys itself, as a reset that drops its own widget would.
    void Retire();

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// A slot target that prints each call on standard output as "CALL <n>", for child processes.
class PrintingRecorder : public QObject {
    Q_OBJECT
public slots:
    void Record(int n);
};

// An event target whose handler throws, for the fatal path; `beforeThrow` runs first.
class ThrowingObject : public QObject {
    Q_OBJECT
public:
    std::function<void()> beforeThrow;

public slots:
    void Throw();
};
