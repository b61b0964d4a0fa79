#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <time.h>

// The driver's steps, one line each: "<CLOCK_MONOTONIC ns> <kind> <name>", the clock the watcher
// stamps its frames with.
class StepLog {
public:
    explicit StepLog(const std::string& path) : m_file(std::fopen(path.c_str(), "w"))
    {
        if (!m_file)
            throw std::runtime_error("cannot write " + path);
    }
    ~StepLog() { std::fclose(m_file); }
    StepLog(const StepLog&) = delete;
    StepLog& operator=(const StepLog&) = delete;

    static long long Now()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    }

    // A change the classifier looks at, from now until the next one.
    void Step(const std::string& name) { Write("step", name); }
    // The change's outcome has come and the driver pauses until the next step: what the window
    // shows as that pause ends is a page the program has settled on.
    void Pause() { Write("pause", "until the next step"); }
    // One that began before the log, at that CLOCK_MONOTONIC time.
    void StepAt(long long ns, const std::string& name) { WriteAt(ns, "step", name); }
    // Anything else worth knowing beside the frames.
    void Note(const std::string& text) { Write("note", text); }

private:
    void Write(const char* kind, const std::string& text) { WriteAt(Now(), kind, text); }
    void WriteAt(long long ns, const char* kind, const std::string& text)
    {
        std::fprintf(m_file, "%lld %s %s\n", ns, kind, text.c_str());
        std::fflush(m_file);
    }

    std::FILE* m_file;
};
