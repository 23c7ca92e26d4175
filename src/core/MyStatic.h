#pragma once
// The process-wide accessor of the installation information and the two
// views on paths and settings. Created at its first use, which reads the
// registry; it lives to the end of the process.
#include <string>

#include "core/InstallInformation.h"

namespace qv {

class MyPaths;
class MySettings;

class MyStatic {
  public:
    // Loaded at the first call with the executable's folder as the default
    // folder and the command line as the working folder. A load that fails
    // reaches the caller; later calls give the same failure without reading
    // the registry again until its file has changed.
    static qv::InstallInformation& InstallInformation();
    // The next call loads afresh (the object itself stays where it is).
    static void ForgetInstallInformation();
    static MyPaths& Paths();
    static MySettings& Settings();

    // The working folder of the installation information.
    static std::string GetWorkingDirectory();
};

}  // namespace qv
