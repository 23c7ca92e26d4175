#pragma once
// Master docks on the serial port, each serving mini docks (stations): the
// docks take ASCII command lines while DTR is set; with DTR clear the line
// belongs to the selected wand.
#include <string>

#include "wand_engine/SerialLink.h"

namespace wand {

class DockLink : public PortLink {
  public:
    DockLink();

    bool Open() override;
    bool Prepare() override;
    bool HardReset() override;
    bool SelectStation(uint8_t master, uint8_t station) override;
    bool InfoText(std::string& text) override;
    int MasterCount() override;
    int MiniCount(int master) override;

    // The voltage of a station's answer ("...:hh"); false without ':'.
    static bool Voltage(const std::string& answer, double& volts);
    static bool Present(double volts) { return volts < 0.95 || volts > 2.0; }

    // Command lines and their answers (up to CR, at most 20 bytes, 500 ms
    // each), on a dock port or a panel port.
    static bool Command(SerialLink& port, const std::string& text);
    static bool Answer(SerialLink& port, std::string& answer);

  private:
    bool Probe(int master, int station, bool& present);
    bool Select(int master, int station, const char* debug, const char* writeFailed, const char* readFailed,
                const char* notOk);
};

}  // namespace wand
