#pragma once
// The wand engine as the program reaches it: libwandio32x.so, loaded with
// dlopen at the first call from the program folder (then the executable's
// folder, then the loader's search). When it cannot be loaded one line is
// logged and every call fails (0).
//
// The engine runs on the window thread: inside its waits it asks the stop
// query, and the window runs there too (End, SIGTERM, repaints), at most
// every 20 ms. A call made while another runs (from a handler inside those
// waits) fails at once: the engine holds one session. Its status dialog
// (-V, -VI) is the program's EngineStatusWindow.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "wand/IWandEngine.h"

namespace qv {

class WandEngineLibrary : public IWandEngine {
  public:
    static constexpr const char* kFileName = "libwandio32x.so";

    // The program's one engine.
    static WandEngineLibrary& Instance();

    // Loads from this file instead (tests); unloads what was loaded.
    void SetLibraryPath(std::filesystem::path path);
    // Loads now if not yet tried; true when the exports are bound.
    bool Load();

    int16_t InitWandComm(const std::string& commandLine) override;
    int16_t MasterCount() override;
    int16_t MiniCount(int master) override;
    int16_t SetStation(int master, int station) override;
    int16_t WakeResult(int master, int station) override;
    int16_t Engine(const std::string& commandLine) override;
    int16_t EngineCmd(const std::string& commandLine, TextSink specific) override;
    void RegisterSpecific(TextSink specific) override;
    int16_t CloseWandComm() override;
    void SetStopQuery(std::function<bool()> stop) override;

    WandEngineLibrary();
    ~WandEngineLibrary() override;

  private:
    struct Exports;
    // Runs one call of the engine unless one is running.
    template <typename F>
    int16_t Call(const char* name, F&& call);
    static int AskStop(void* context);
    std::filesystem::path path_;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::unique_ptr<Exports> exports_;
    TextSink specific_;
    std::function<bool()> stop_;
    bool busy_ = false;
    std::chrono::steady_clock::time_point lastYield_{};
};

}  // namespace qv
