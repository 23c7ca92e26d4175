#pragma once
// Plugs the session control, the modem port, the punch files and the setup
// windows into the main window. Called once by the program's entry.
namespace qv {

class MainForm;

class SessionWiring {
public:
    static void Attach(MainForm& form);
    // Drops what Attach made that must not outlive the application object.
    static void Detach();
};

}  // namespace qv
