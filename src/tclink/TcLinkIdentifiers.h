#pragma once
// The fixed class and interface identifiers of the library and its one C
// factory, in place of component registration: the main program loads the
// library, looks up kFactorySymbol and creates objects by class identifier.
// The library and the program both read these from this one header.

namespace tclink {

class TcLinkObject;

// The six identifiers the main program binds to.
inline constexpr const char* kTypeLibraryId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C01}";  // locale 1033
inline constexpr const char* kTcLinkConstructorsClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C02}";
inline constexpr const char* kITcLinkConstructorsId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C03}";
inline constexpr const char* kITcLinkManagerId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C04}";
inline constexpr const char* kITCConnectionId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C05}";
inline constexpr const char* kITCPunchId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C06}";

// Class identifiers of the other creatable classes.
inline constexpr const char* kGetSystemInfoCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C10}";
inline constexpr const char* kDeleteAllStaffCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C11}";
inline constexpr const char* kSaveInfoCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C12}";
inline constexpr const char* kSystemInfoClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C13}";
inline constexpr const char* kCommCloseCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C14}";
inline constexpr const char* kTCPunchClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C15}";
inline constexpr const char* kPacketBufferClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C16}";
inline constexpr const char* kAnvizUtilsClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C17}";
inline constexpr const char* kTcLinkExceptionClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C18}";
inline constexpr const char* kGetNewPunchesCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C19}";
inline constexpr const char* kGetNewPunchCountCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C1A}";
inline constexpr const char* kGetAllNewPunchesCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C1B}";
inline constexpr const char* kSystemInitCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C1C}";
inline constexpr const char* kSetMatchPrecisionClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C1D}";
inline constexpr const char* kSetAutomaticDormancyCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C1E}";
inline constexpr const char* kGetDatabaseInfoCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C1F}";
inline constexpr const char* kDatabaseInfoClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C20}";
inline constexpr const char* kParameterInfoClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C21}";
inline constexpr const char* kGetTerminalParametersCommandClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C22}";
inline constexpr const char* kTemplateInfoClassId = "{5A0D3C10-7B1E-4C2A-9E61-2F4B8D7A1C23}";

// extern "C" TcLinkObject* TcLinkCreateObject(const char* classId): a new
// object that the caller owns, or null for an unknown identifier.
inline constexpr const char* kFactorySymbol = "TcLinkCreateObject";
using FactoryFunction = TcLinkObject* (*)(const char* classId);

}  // namespace tclink
