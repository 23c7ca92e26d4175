#pragma once
// What all socket objects share: the English texts of the socket error codes,
// the translation of the system's error numbers into those codes, and the
// tables that say which object owns a socket, a pending host lookup, or an
// accepted connection that waits for a taker. Window thread only.
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class CSocketMaster;

class modSocketMaster {
  public:
    // The text of a socket error code; "Unknown error." for any code not in the table.
    static std::string GetErrorDescription(int32_t code);
    // errno of a failed socket call as its socket error code (ECONNREFUSED gives 10061).
    static int32_t ErrorFromErrno(int error);
    // A failed getaddrinfo as its host lookup code (EAI_NONAME gives 11001).
    static int32_t ErrorFromLookup(int gaiError, int error);

    // Socket table: which object gets a socket's notifications. Registering a
    // registered socket hands it to the new owner.
    static void RegisterSocket(int socket, CSocketMaster* owner);
    static void UnregisterSocket(int socket);
    static bool IsRegistered(int socket);
    static CSocketMaster* SocketOwner(int socket);

    // Lookup table: the object waiting for a host lookup's result.
    static int32_t AddLookup(CSocketMaster* owner);
    static void RemoveLookup(int32_t handle);
    static CSocketMaster* LookupOwner(int32_t handle);

    // Accept collection: connections that a listening socket accepted and no
    // ConnectionRequest handler has taken yet, each held by a temporary owner.
    // Makes the temporary owner of a freshly accepted connection.
    static CSocketMaster* AddAccepted(int socket);
    static bool IsAccepted(int socket);
    // Hands the temporary owner to the caller and forgets it.
    static std::unique_ptr<CSocketMaster> TakeAccepted(int socket);
    // Closes the connection of a request that nobody took.
    static void DropAccepted(int socket);
};

}  // namespace qv
