#pragma once
// The process-wide main window as the lower layers reach it.
#include "core/IMainWindow.h"

namespace qv {

class MainWindow {
  public:
    // The main window registers itself when it loads and nullptr when it
    // unloads. Not owned.
    static void Register(IMainWindow* window);
    // The registered window; nullptr when none (tests, before start-up).
    static IMainWindow* Get();
};

// Registers a window for the life of a scope (tests).
class ScopedMainWindow {
  public:
    explicit ScopedMainWindow(IMainWindow& window) { MainWindow::Register(&window); }
    ~ScopedMainWindow() { MainWindow::Register(nullptr); }
    ScopedMainWindow(const ScopedMainWindow&) = delete;
    ScopedMainWindow& operator=(const ScopedMainWindow&) = delete;
};

}  // namespace qv
