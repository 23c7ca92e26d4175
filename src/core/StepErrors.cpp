#include "core/StepErrors.h"

#include <set>
#include <utility>

#include "core/DebugLog.h"
#include "core/EventLog.h"
#include "core/SessionState.h"

namespace qv {

namespace {

std::set<std::pair<std::string, std::string>> reportedKinds;
long traced = 0;

std::string StopName() {
    if (SessionState::mUnloading) return SessionState::mStopBy.empty() ? "the program's stop" : SessionState::mStopBy;
    if (SessionState::mAutoEnd) return "the session's end time";
    return "End";
}

}  // namespace

bool StepErrors::Quietly(const std::string& step, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        Trace(step, error);
    } catch (...) {
        Trace(step, std::string("unknown error"));
    }
    return false;
}

void StepErrors::Trace(const std::string& step, const std::exception& error) { Trace(step, std::string(error.what())); }

void StepErrors::Trace(const std::string& step, const std::string& message) {
    ++traced;
    // Neither log may fail the loop that goes on past the error.
    try {
        DebugLog::Write(DebugLog::Family::Debug, "", step + ": " + message, {});
    } catch (...) {
    }
    // Once End or the close stops the session, a step that fails failed by the
    // stop (the port it wrote to was closed, its wait was ended): the row names
    // the stop, and what the platform said stays in the debug log.
    const bool stopping = SessionState::mStopSession || SessionState::mUnloading;
    const std::string text = stopping ? "cut short by " + StopName() + " before it was done" : message;
    if (!reportedKinds.emplace(step, text).second) return;
    try {
        EventLog::WriteEventLog(stopping ? "Step Stopped" : "Step Error", step + ": " + text);
    } catch (...) {
    }
}

void StepErrors::NewSession() { reportedKinds.clear(); }

long StepErrors::Count() { return traced; }

}  // namespace qv
