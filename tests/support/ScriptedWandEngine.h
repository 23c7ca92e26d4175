#pragma once
// A wand engine for the tests of the main program's wand code: it answers
// from its tables and keeps every call as a line ("InitWandComm -P2 -B38400",
// "Engine -P2 -B38400 -DCS -Z", ...); a command's effect (writing the data
// file a get would write) is a callback.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "wand/IWandEngine.h"

namespace qv::test {

class ScriptedWandEngine : public IWandEngine {
  public:
    std::vector<std::string> calls;
    // InitWandComm results by command line (1 when not listed).
    std::map<std::string, int16_t> initResults;
    // Stations per master; the wake result of each station.
    std::vector<int> stations{1};
    std::map<std::pair<int, int>, int16_t> wakes;
    // Engine and EngineCmd results by command line (1 when not listed).
    std::map<std::string, int16_t> results;
    // What a command does besides its result (writes a data file, ...).
    std::map<std::string, std::function<void()>> effects;
    TextSink specific;

    int16_t InitWandComm(const std::string& commandLine) override {
        calls.push_back("InitWandComm " + commandLine);
        const auto found = initResults.find(commandLine);
        return found == initResults.end() ? 1 : found->second;
    }
    int16_t MasterCount() override {
        calls.push_back("MasterCount");
        return static_cast<int16_t>(stations.size());
    }
    int16_t MiniCount(int master) override {
        calls.push_back("MiniCount " + std::to_string(master));
        return static_cast<int16_t>(stations[master]);
    }
    int16_t SetStation(int master, int station) override {
        calls.push_back("SetStation " + std::to_string(master) + "." + std::to_string(station));
        return 1;
    }
    int16_t WakeResult(int master, int station) override {
        calls.push_back("WakeResult " + std::to_string(master) + "." + std::to_string(station));
        const auto found = wakes.find({master, station});
        return found == wakes.end() ? 0 : found->second;
    }
    int16_t Engine(const std::string& commandLine) override { return Run("Engine " + commandLine, commandLine); }
    int16_t EngineCmd(const std::string& commandLine, TextSink sink) override {
        specific = std::move(sink);
        return Run("EngineCmd " + commandLine, commandLine);
    }
    void RegisterSpecific(TextSink sink) override {
        specific = std::move(sink);
        calls.push_back(specific ? "RegisterSpecific" : "RegisterSpecific none");
    }
    int16_t CloseWandComm() override {
        calls.push_back("CloseWandComm");
        return 1;
    }
    std::function<bool()> stop;
    void SetStopQuery(std::function<bool()> query) override { stop = std::move(query); }

    // The calls that run steps (Engine, EngineCmd).
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const auto& call : calls)
            if (call.rfind("Engine", 0) == 0) steps.push_back(call);
        return steps;
    }

  private:
    int16_t Run(const std::string& call, const std::string& commandLine) {
        calls.push_back(call);
        if (const auto effect = effects.find(commandLine); effect != effects.end()) effect->second();
        if (specific) specific("!1");
        const auto found = results.find(commandLine);
        return found == results.end() ? 1 : found->second;
    }
};

}  // namespace qv::test
