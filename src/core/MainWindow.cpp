/*
 * Holds the one window pointer that Register replaces and Get returns.
 */
#include "core/MainWindow.h"

namespace qv {

namespace {
IMainWindow* registered = nullptr;
}

void MainWindow::Register(IMainWindow* window) {
    registered = window;
}

IMainWindow* MainWindow::Get() {
    return registered;
}

}  // namespace qv
