#pragma once
// A multiplexer panel commanded on the second serial port; the wand data
// runs on the first. The panel repeats a selection it carried out.
#include <string>

#include "wand_engine/SerialLink.h"

namespace wand {

class MuxPanelLink : public PortLink {
  public:
    MuxPanelLink();

    bool Open() override;
    bool Prepare() override;
    void Close() override;
    bool Flush() override;
    // A panel cannot reset a wand.
    bool HardReset() override;
    bool SelectStation(uint8_t master, uint8_t station) override;
    bool InfoText(std::string& text) override;
    int MasterCount() override;
    int MiniCount(int master) override;

  private:
    SerialLink panel_;
};

}  // namespace wand
