#pragma once
// A ZON TCP test: the test installation (company "Acme", clock "ACME"),
// loopback terminals, and waits on the socket events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/TcpInFlight.h"
#include "zon/ZonInstallation_test.h"

namespace qv::test {

class ZonTcpFixture : public ::testing::Test {
  protected:
    // The terminals' bytes travel in real time: the virtual time waits for them.
    ZonTcpFixture() { zon.clock.SetHold(AnyTcpBytesOnTheWay); }

    // A punch line of badge `badge` at 08:00 ("PI") or 16:30 ("PO") on 15 March 2024.
    static std::string Punch(int sequence, int badge, bool in = true) {
        const std::string stamp = in ? "240315,0800,," : ",,240315,1630";
        return std::to_string(sequence) + "," + std::to_string(badge) + ",10,,,," + (in ? "PI," : "PO,") +
               stamp + ",,1";
    }
    static SimulatedTcpZonTerminal::Options Upload(std::vector<std::string> punches,
                                                   std::string clock = "ACME") {
        SimulatedTcpZonTerminal::Options options;
        options.clockName = std::move(clock);
        options.punches = std::move(punches);
        return options;
    }

    // Yields until done, at most `seconds` of the (virtual) clock.
    static bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
        return events::WaitUntil(done, std::chrono::seconds(seconds));
    }

    // "Card ID Punch Type" of every row of the clock's "Clock Data Table".
    std::vector<std::string> StoredPunches() const { return zon.company.StoredPunches(false); }

    // Some event-log row starts with "EventType | EventDes" prefix.
    bool Logged(const std::string& prefix) const { return zon.log.Logged(prefix); }

    std::string FileText(const std::filesystem::path& path) const {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ZonInstallation zon;
};

}  // namespace qv::test
