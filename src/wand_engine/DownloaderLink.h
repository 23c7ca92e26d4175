#pragma once
// What the USB and the daisy chain links share: downloaders that report a
// status record and take the wand's bytes from a buffer they empty at their
// own pace.
#include <cstdint>
#include <string>

#include "wand_engine/DownloaderStatus.h"
#include "wand_engine/WandLink.h"

namespace wand {

class DownloaderLink : public WandLink {
  protected:
    // The status of the downloader of a master.
    virtual bool Status(int master, DownloaderStatus& status) = 0;
    // Polls the selected downloader's status every pollMs until it has
    // sent all to the wand (true), timeoutMs passed or the caller's stop
    // came (false).
    bool WaitUntilSent(int timeoutMs, int pollMs, const char* statusFailed, const char* timedOut);

    // Wand bytes received and not yet handed out.
    std::string pending_;
    size_t next_ = 0;
};

}  // namespace wand
