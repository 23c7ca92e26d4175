#pragma once
// Plugs the session control, the modem port, the punch files and the setup
// windows into the main window. Called once by the program's entry.
namespace qv {

class MainForm;

class SessionWiring {
public:
    static void Attach(MainForm& form);
};

}  // namespace qv
