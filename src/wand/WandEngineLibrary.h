#pragma once
// The wand engine as the program reaches it: libwandio32x.so, loaded with
// dlopen at the first call from the program folder (then the executable's
// folder, then the loader's search). When it cannot be loaded one line is
// logged and every call fails (0).
#include <filesystem>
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

    WandEngineLibrary();
    ~WandEngineLibrary() override;

  private:
    struct Exports;
    std::filesystem::path path_;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::unique_ptr<Exports> exports_;
    TextSink specific_;
};

}  // namespace qv
