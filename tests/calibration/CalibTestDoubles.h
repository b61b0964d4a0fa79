/*
 * Test doubles for calibration runs. RecordingReporter keeps every reading and log line a run
 * reports, under one mutex, so a run on another thread can report while the test reads copies.
 * ScriptedQuestions answers the output run's two questions through callbacks a test can replace,
 * and keeps a count and a record of what was asked. FastTimings gives short pauses.
 */
#pragma once

#include "calibration/CalibReporter.h"
#include "calibration/CalibTimings.h"
#include "calibration/CalibUserQuestions.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <functional>
#include <string>
#include <vector>

// Keeps what a run reports, for the test to look at afterwards.
class RecordingReporter : public CalibReporter {
public:
    // One report, with the path, reference point and ideal value the reporter held at the moment
    // the raw value came in.
    struct Reading {
        int path;
        int ioPointIndex;
        int refPoint;
        double theoreticalVal;
        double rawVal;
    };

    void ReportNewCalibVal(int ioPointIndex, double rawVal) override
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        readings.push_back({path, ioPointIndex, refPoint, theoreticalVal, rawVal});
    }

    void PostLogLine(const std::string& line) override
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        lines.push_back(line);
    }

    // Returns a copy, so the caller can walk it without holding the lock while the run keeps
    // reporting.
    std::vector<Reading> Readings() const
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return readings;
    }

    std::vector<std::string> Lines() const
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return lines;
    }

    // Matches whole lines exactly. It walks a copy taken through Lines(), so the mutex is not held
    // during the search.
    bool Logged(const std::string& line) const
    {
        for (const std::string& logged : Lines())
            if (logged == line)
                return true;
        return false;
    }

private:
    // Mutable so the const accessors can lock it.
    mutable boost::mutex mutex;
    std::vector<Reading> readings;
    std::vector<std::string> lines;
};

// Answers the output run's questions from the test's script.
class ScriptedQuestions : public CalibUserQuestions {
public:
    // By default the jumpers count as fitted, and a failed current fit is not retried.
    std::function<bool()> onJumpers = [] { return true; };
    std::function<bool(const std::string&)> onCurrentFailed = [](const std::string&) { return false; };

    bool AwaitJumpersForCurrent() override
    {
        ++jumperQuestions;
        return onJumpers();
    }

    // The message is kept before the callback answers, so a test sees every failure, retried or
    // not.
    bool OutputCurrentCalibFailed(const std::string& errorMsg) override
    {
        failures.push_back(errorMsg);
        return onCurrentFailed(errorMsg);
    }

    int jumperQuestions = 0;
    std::vector<std::string> failures;
};

// Short pauses keep the bench runs quick; sample counts stay as shipped.
inline CalibTimings FastTimings()
{
    CalibTimings timings;
    timings.firstRoutingPauseMs = 5;
    timings.settleAfterRoutingMs = 1;
    timings.sampleWindowMs = 5;
    timings.outputSettleMs = 5;
    timings.busyRetryPauseMs = 50;
    timings.busyLimitMs = 3000;
    return timings;
}
