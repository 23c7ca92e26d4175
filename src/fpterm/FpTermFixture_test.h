#pragma once
// Loads the built libfpterm.so with dlopen and puts a simulated terminal on a
// pseudo-terminal mapped to COM1 in a registry file of the test's own; the
// library's waits run in virtual time and serve the terminal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fpterm/fpterm.h"
#include "platform/registry/Registry.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ServingClock.h"
#include "tests/support/SimulatedFpTerminal.h"

namespace fpterm::test {

// An export of the loaded library, typed as the header declares it.
#define FPT(name) Library::Get<decltype(::name)>(#name)

class Library {
  public:
    static void* Handle() {
        static void* handle = dlopen(QV_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        return handle;
    }
    template <class F>
    static F* Get(const char* name) {
        void* symbol = Handle() ? dlsym(Handle(), name) : nullptr;
        if (!symbol) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<F*>(symbol);
    }
};

class FpTermTest : public ::testing::Test {
  protected:
    static constexpr const char* kPorts = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

    FpTermTest() : clock_([this] { terminal.Serve(); }) {
        registryFile_ = std::filesystem::temp_directory_path() /
                        ("fpterm-registry-" + std::to_string(getpid()) + ".ini");
        setenv("QVCOMM_REGISTRY", registryFile_.c_str(), 1);
        MapPort(1, pty.SlavePath());
        terminal.Attach(pty);
        classlib::SetClock(&clock_);
    }

    ~FpTermTest() override {
        if (modemUsed) FPT(modem_disconnect)();
        FPT(select_comm_port)(1);
        FPT(select_network_id)(-1);
        FPT(SetXonXoff)(0);
        FPT(SetBaudRate)(56000);
        classlib::SetClock(nullptr);
        terminal.Stop();
        std::filesystem::remove(registryFile_);
    }

    void MapPort(int port, const std::string& device) {
        terminal.ExcludeWrites(
            [&] { registry::Registry(registryFile_).SetString(kPorts, "COM" + std::to_string(port), device); });
    }

    // Virtual milliseconds that `action` took.
    template <class F>
    long long ElapsedMs(F&& action) {
        const auto start = clock_.SteadyNow();
        action();
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.SteadyNow() - start).count();
    }

    // A request frame as the terminal should receive it.
    static std::string Frame(int32_t id, const std::string& command, const std::string& data = "") {
        using T = qv::test::SimulatedFpTerminal;
        std::string frame = T::Wire32(static_cast<uint32_t>(id)) + command;
        if (data.empty()) return frame + '\0';
        const uint8_t sum = T::Sum(data);
        return frame + static_cast<char>(data.size() + 2) + data + static_cast<char>(sum) + static_cast<char>(~sum);
    }

    qv::test::PseudoTerminal pty;
    qv::test::SimulatedFpTerminal terminal{1};
    bool modemUsed = false;

  private:
    std::filesystem::path registryFile_;
    qv::test::ServingClock clock_;
};

}  // namespace fpterm::test
