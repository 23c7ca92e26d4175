// Preloaded into the program by the stop sweep: a name server that never
// answers for the names ending in ".unanswered.invalid". Their look-up
// blocks the calling thread for QV_SLOW_LOOKUP_SECONDS (30 when not set),
// deaf to signals as a real look-up is, then fails; other names are looked
// up as usual.
#include <dlfcn.h>
#include <netdb.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

constexpr std::string_view kUnanswered = ".unanswered.invalid";

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    static const GetAddrInfo real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const std::string_view name = node ? node : "";
    if (!name.ends_with(kUnanswered)) return real(node, service, hints, result);
    const char* seconds = std::getenv("QV_SLOW_LOOKUP_SECONDS");
    timespec left{seconds && *seconds ? std::atol(seconds) : 30, 0};
    // Signals do not cut it short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return EAI_AGAIN;
}
