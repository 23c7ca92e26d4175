#include "platform/classlib/WaitCount.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace classlib {

namespace {

StopHow how = StopHow::Sigterm;
std::string siteFile;
long counted = 0;
bool heardNoted = false;

std::function<void(StopHow)>& Stopper() {
    static std::function<void(StopHow)> stopper;
    return stopper;
}

// A caller's function name, demangled when the symbol is exported.
std::string Caller(void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_sname) {
        // Not exported: the file and the offset that addr2line reads.
        char text[4200];
        std::snprintf(text, sizeof text, "%s+0x%lx", info.dli_fname ? info.dli_fname : "?",
                      static_cast<unsigned long>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
        return text;
    }
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? plain.get() : info.dli_sname;
}

// "<wait>\t<steady ns>\n" and the callers, one a line: the test names the
// wait that a failing stop came in, and times the stop from the moment here.
void RecordSite(const char* wait) {
    if (siteFile.empty()) return;
    FILE* out = std::fopen(siteFile.c_str(), "w");
    if (!out) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(out, "%s\t%lld\n", wait, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    void* frames[12];
    const int depth = ::backtrace(frames, 12);
    for (int i = 2; i < depth; ++i) std::fprintf(out, "  %s\n", Caller(frames[i]).c_str());
    std::fclose(out);
}

void Raise() {
    if (how != StopHow::Sigterm && Stopper()) {
        Stopper()(how);
    } else {
        ::raise(SIGTERM);
    }
}

struct FromEnvironment {
    FromEnvironment() {
        const char* at = std::getenv("QV_STOP_AT_WAIT");
        if (!at || std::atol(at) <= 0) return;
        const char* kind = std::getenv("QV_STOP_HOW");
        const char* site = std::getenv("QV_STOP_SITE");
        ArmWaitStop(std::atol(at),
                    kind && !std::strcmp(kind, "end")     ? StopHow::End
                    : kind && !std::strcmp(kind, "close") ? StopHow::Close
                                                          : StopHow::Sigterm,
                    site ? site : "");
    }
} fromEnvironment;

}  // namespace

namespace wait_count {

long armedAt = 0;

void Count(const char* wait) {
    if (++counted != armedAt) return;
    RecordSite(wait);
    Raise();
}

}  // namespace wait_count

void ArmWaitStop(long n, StopHow stopHow, const std::string& file) {
    wait_count::armedAt = n;
    how = stopHow;
    siteFile = file;
    counted = 0;
    heardNoted = false;
}

void NoteStopHeard() {
    if (wait_count::armedAt <= 0 || counted < wait_count::armedAt || siteFile.empty() || heardNoted) return;
    heardNoted = true;
    FILE* out = std::fopen((siteFile + ".heard").c_str(), "w");
    if (!out) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(out);
}

long WaitsCounted() {
    return counted;
}

void SetWaitStopper(std::function<void(StopHow)> stopper) {
    Stopper() = std::move(stopper);
}

}  // namespace classlib
