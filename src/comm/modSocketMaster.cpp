/*
 * Keeps the process-wide bookkeeping of the socket objects in one set of tables and turns system
 * errors into Winsock-style codes. A failed call's errno or getaddrinfo result goes through a
 * translation function first, and the resulting code can then be given to GetErrorDescription.
 * Sockets and lookups are recorded as plain pointers to their owners, while accepted connections
 * are owned by the table until they are taken or dropped.
 */
#include "comm/modSocketMaster.h"

#include <netdb.h>

#include <cerrno>
#include <map>
#include <utility>

#include "comm/CSocketMaster.h"

namespace qv {

namespace {

// The first two maps only point at objects owned elsewhere, so an owner must be removed from them
// before it dies. The accepted map owns its objects; being declared last, it is destroyed first,
// while the other maps still exist.
struct Tables {
    std::map<int, CSocketMaster*> sockets;
    std::map<int32_t, CSocketMaster*> lookups;
    int32_t lastLookup = 0;
    std::map<int, std::unique_ptr<CSocketMaster>> accepted;
};

Tables& TheTables() {
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    // The maps have no lock.
    static Tables tables;
    return tables;
}

}  // namespace

// Takes translated codes such as 10061, not raw errno values: a raw ECONNREFUSED would give
// "Unknown error."
std::string modSocketMaster::GetErrorDescription(int32_t code) {
    switch (code) {
        case 10004:
            return "Interrupted function call.";
        case 10013:
            return "Permission denied.";
        case 10014:
            return "Bad address.";
        case 10022:
            return "Invalid argument.";
        case 10024:
            return "Too many open files.";
        case 10035:
            return "Resource temporarily unavailable.";
        case 10036:
            return "Operation now in progress.";
        case 10037:
            return "Operation already in progress.";
        case 10038:
            return "Socket operation on nonsocket.";
        case 10039:
            return "Destination address required.";
        case 10040:
            return "Message too long.";
        case 10041:
            return "Protocol wrong type for socket.";
        case 10042:
            return "Bad protocol option.";
        case 10043:
            return "Protocol not supported.";
        case 10044:
            return "Socket type not supported.";
        case 10045:
            return "Operation not supported.";
        case 10046:
            return "Protocol family not supported.";
        case 10047:
            return "Address family not supported by protocol family.";
        case 10048:
            return "Address already in use.";
        case 10049:
            return "Cannot assign requested address.";
        case 10050:
            return "Network is down.";
        case 10051:
            return "Network is unreachable.";
        case 10052:
            return "Network dropped connection on reset.";
        case 10053:
            return "Software caused connection abort.";
        case 10054:
            return "Connection reset by peer.";
        case 10055:
            return "No buffer space available.";
        case 10056:
            return "Socket is already connected.";
        case 10057:
            return "Socket is not connected.";
        case 10058:
            return "Cannot send after socket shutdown.";
        case 10060:
            return "Connection timed out.";
        case 10061:
            return "Connection refused.";
        case 10065:
            return "No route to host.";
        case 10067:
            return "Too many processes.";
        case 10091:
            return "Network subsystem is unavailable.";
        case 10092:
            return "Winsock.dll version out of range.";
        case 10093:
            return "Successful WSAStartup not yet performed.";
        case 11001:
            return "Host not found.";
        case 11002:
            return "Nonauthoritative host not found.";
        case 11003:
            return "This is a nonrecoverable error.";
        case 11004:
            return "Valid name, no data record of requested type.";
        default:
            return "Unknown error.";
    }
}

// Several system errors may share one code, so the translation cannot be reversed.
int32_t modSocketMaster::ErrorFromErrno(int error) {
    switch (error) {
        case EINTR:
            return 10004;
        case EACCES:
        case EPERM:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
        case ENFILE:
            return 10024;
        // EWOULDBLOCK has the same value as EAGAIN on Linux, so this case covers both; a second
        // label would not compile.
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
        case EBADF:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        // A send after the peer reset the connection fails with EPIPE here.
        case ECONNRESET:
        case EPIPE:
            return 10054;
        case ENOBUFS:
        case ENOMEM:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
            return 10058;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return 10065;
        default:
            // An unlisted number passes through unchanged, and so does 0. GetErrorDescription then
            // has no text for it.
            return error;
    }
}

// The second argument is the errno saved right after the call. It counts only for EAI_SYSTEM; for
// other results it is ignored.
int32_t modSocketMaster::ErrorFromLookup(int gaiError, int error) {
    switch (gaiError) {
        case 0:
            return 0;
        case EAI_NONAME:
            return 11001;
        case EAI_AGAIN:
            return 11002;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return 11004;
        case EAI_FAMILY:
            return 10047;
        case EAI_MEMORY:
            return 10055;
        case EAI_SYSTEM:
            // For example, EAI_SYSTEM with EMFILE gives 10024.
            return ErrorFromErrno(error);
        default:
            // Any other failure, EAI_FAIL among them, is reported as nonrecoverable.
            return 11003;
    }
}

void modSocketMaster::RegisterSocket(int socket, CSocketMaster* owner) {
    TheTables().sockets[socket] = owner;
}

void modSocketMaster::UnregisterSocket(int socket) {
    // Erasing an unknown socket does nothing, so a repeated call is harmless to the table. The
    // owner object is not touched.
    TheTables().sockets.erase(socket);
}

bool modSocketMaster::IsRegistered(int socket) {
    return TheTables().sockets.count(socket) != 0;
}

CSocketMaster* modSocketMaster::SocketOwner(int socket) {
    auto& sockets = TheTables().sockets;
    // Uses find because operator[] would insert a null owner, and IsRegistered would then report
    // the socket as registered.
    auto it = sockets.find(socket);
    return it == sockets.end() ? nullptr : it->second;
}

int32_t modSocketMaster::AddLookup(CSocketMaster* owner) {
    auto& tables = TheTables();
    // The first handle is 1, which leaves 0 free to mean no lookup. The counter does not go back
    // when a lookup is removed, so a late result for a removed handle finds no owner instead of
    // reaching a newer lookup.
    const int32_t handle = ++tables.lastLookup;
    tables.lookups[handle] = owner;
    return handle;
}

void modSocketMaster::RemoveLookup(int32_t handle) {
    TheTables().lookups.erase(handle);
}

CSocketMaster* modSocketMaster::LookupOwner(int32_t handle) {
    auto& lookups = TheTables().lookups;
    auto it = lookups.find(handle);
    return it == lookups.end() ? nullptr : it->second;
}

CSocketMaster* modSocketMaster::AddAccepted(int socket) {
    auto owner = std::make_unique<CSocketMaster>();
    // Runs before the table is changed: if Accept throws, the new object is destroyed and no entry
    // is left behind.
    owner->Accept(socket);
    auto* result = owner.get();
    // The table now owns the object and the returned pointer is only borrowed. It is good until
    // the entry is taken, dropped or replaced; adding the same socket number again destroys the
    // earlier owner.
    TheTables().accepted[socket] = std::move(owner);
    return result;
}

bool modSocketMaster::IsAccepted(int socket) {
    return TheTables().accepted.count(socket) != 0;
}

std::unique_ptr<CSocketMaster> modSocketMaster::TakeAccepted(int socket) {
    auto& accepted = TheTables().accepted;
    auto it = accepted.find(socket);
    if (it == accepted.end()) return nullptr;
    // The object is moved out before the erase, which would otherwise destroy it.
    auto owner = std::move(it->second);
    accepted.erase(it);
    return owner;
}

void modSocketMaster::DropAccepted(int socket) {
    // The entry leaves the table before the close begins, so a lookup made during CloseSck no
    // longer finds it. If the request was already taken there is nothing to do. The local pointer
    // destroys the object on return, even when CloseSck throws.
    auto owner = TakeAccepted(socket);
    if (!owner) return;
    try {
        owner->CloseSck();
    } catch (const std::exception&) {
        // The descriptor is released either way; nobody is left to tell.
    }
}

}  // namespace qv
