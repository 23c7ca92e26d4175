#pragma once
// The channel to the download stations: the link of the session's kind,
// opened with the station selected, and the link rate the engine tracks.
#include <cstdint>
#include <memory>

#include "wand_engine/WandLink.h"

namespace wand {

class Channel {
  public:
    // The link of the channel, or null when no channel was ever opened.
    static WandLink* Link();
    // Opens by kind, flushes, goes to 9600, selects the station and shows
    // the link's information text. The port stays open after a later failure.
    static bool Open();
    // Back to 9600, then closed by its kind; clears the user-abort flag.
    static void Close();
    // Changes the link rate; nothing when 9600 is asked for and the link is
    // known to run at 9600.
    static bool SetLinkRate(uint32_t rate);
    static bool IsOpen();
    // Puts a link in place of the one of the session's kind (fuzzing).
    static void Adopt(std::unique_ptr<WandLink> link);
};

}  // namespace wand
