#include "core/MyStatic.h"

#include "core/MyPaths.h"
#include "core/MySettings.h"

namespace qv {

namespace {

qv::InstallInformation LoadedInstallInformation() {
    qv::InstallInformation info;
    info.Load(qv::InstallInformation::ExecutableDirectory());
    return info;
}

}  // namespace

qv::InstallInformation& MyStatic::InstallInformation() {
    static qv::InstallInformation info = LoadedInstallInformation();
    return info;
}

MyPaths& MyStatic::Paths() {
    static MyPaths paths;
    return paths;
}

MySettings& MyStatic::Settings() {
    static MySettings settings;
    return settings;
}

std::string MyStatic::GetWorkingDirectory() {
    return InstallInformation().WorkingDirectory();
}

}  // namespace qv
