#pragma once

#include <QObject>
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

// An event target whose handler throws, for the fatal path.
class ThrowingObject : public QObject {
    Q_OBJECT
public slots:
    void Throw();
};
