// The library's one C entry point, in place of component registration and
// class factories: a new object by class identifier (see TcLinkIdentifiers.h).
#include <cstring>
#include <functional>
#include <utility>

#include "tclink/AnvizUtils.h"
#include "tclink/CommCloseCommand.h"
#include "tclink/DatabaseInfo.h"
#include "tclink/DeleteAllStaffCommand.h"
#include "tclink/GetAllNewPunchesCommand.h"
#include "tclink/GetDatabaseInfoCommand.h"
#include "tclink/GetNewPunchCountCommand.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tclink/GetSystemInfoCommand.h"
#include "tclink/GetTerminalParametersCommand.h"
#include "tclink/ParameterInfo.h"
#include "tclink/SaveInfoCommand.h"
#include "tclink/SetAutomaticDormancyCommand.h"
#include "tclink/SetMatchPrecision.h"
#include "tclink/SystemInfo.h"
#include "tclink/SystemInitCommand.h"
#include "tclink/TCPunch.h"
#include "tclink/TcLinkConstructors.h"
#include "tclink/TcLinkException.h"
#include "tclink/TcLinkIdentifiers.h"
#include "tclink/TcLinkPacketBuffer.h"
#include "tclink/TemplateInfo.h"

namespace tclink {
namespace {

// Via: the interface whose TcLinkObject a class with several is handed out as.
template <class T, class Via = T>
TcLinkObject* Make() {
    // The cast picks one base path. A class that inherits TcLinkObject through several interfaces
    // has several such bases, and the direct conversion to TcLinkObject* would be ambiguous and
    // not compile.
    return static_cast<Via*>(new T());
}

// Pairs each identifier with a function that makes the object, so nothing is constructed until it
// is asked for. A class listed here must have a constructor without arguments. The search takes
// the first match, so an identifier used twice would hide the later entry.
const std::pair<const char*, TcLinkObject* (*)()> kClasses[] = {
    {kTcLinkConstructorsClassId, Make<TcLinkConstructors>},
    {kGetSystemInfoCommandClassId, Make<GetSystemInfoCommand>},
    {kDeleteAllStaffCommandClassId, Make<DeleteAllStaffCommand>},
    {kSaveInfoCommandClassId, Make<SaveInfoCommand>},
    {kSystemInfoClassId, Make<SystemInfo>},
    {kCommCloseCommandClassId, Make<CommCloseCommand>},
    {kTCPunchClassId, Make<TCPunch>},
    {kPacketBufferClassId, Make<TcLinkPacketBuffer>},
    {kAnvizUtilsClassId, Make<AnvizUtils>},
    {kTcLinkExceptionClassId, Make<TcLinkException>},
    {kGetNewPunchesCommandClassId, Make<GetNewPunchesCommand>},
    {kGetNewPunchCountCommandClassId, Make<GetNewPunchCountCommand>},
    {kGetAllNewPunchesCommandClassId, Make<GetAllNewPunchesCommand, IGetAllNewPunchesCommand>},
    {kSystemInitCommandClassId, Make<SystemInitCommand>},
    {kSetMatchPrecisionClassId, Make<SetMatchPrecision>},
    {kSetAutomaticDormancyCommandClassId, Make<SetAutomaticDormancyCommand>},
    {kGetDatabaseInfoCommandClassId, Make<GetDatabaseInfoCommand>},
    {kDatabaseInfoClassId, Make<DatabaseInfo>},
    {kParameterInfoClassId, Make<ParameterInfo>},
    {kGetTerminalParametersCommandClassId, Make<GetTerminalParametersCommand>},
    {kTemplateInfoClassId, Make<TemplateInfo>},
};

}  // namespace
}  // namespace tclink

// It stands outside the namespace with C linkage so that its exported name is exactly the text in
// kFactorySymbol, which the main program looks up. Renaming one without the other breaks loading
// only at run time.
extern "C" tclink::TcLinkObject* TcLinkCreateObject(const char* classId) {
    // strcmp must not be given a null pointer, so null is answered before the search.
    if (!classId) return nullptr;
    for (const auto& [id, make] : tclink::kClasses) {
        // The comparison is exact: braces and letter case must match the identifier in the header.
        if (std::strcmp(id, classId) == 0) {
            try {
                return make();
            } catch (...) {
                return nullptr;  // nothing crosses the C boundary
            }
        }
    }
    // An unknown identifier gives the same null as a failed construction, so the caller cannot
    // tell the two apart.
    return nullptr;
}
