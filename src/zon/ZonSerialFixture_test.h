#pragma once
// The state every test of the ZON serial and modem session starts from: the
// ZON test installation (company "Acme", clock "ACME", 15 March 2024 10:45 on
// a virtual clock), a direct line on a FakeSerialLine with a ScriptedModem on
// it, the test main window, the batch import of the transfer and the open
// "BADPUNCH.TXT". Settings: ZON terminal, serial line, Host session.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/BatchImport.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "records/ITcdWriter.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/SimulatedZonTerminal.h"
#include "zon/ZonCommLoop.h"
#include "zon/ZonInstallation_test.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonSerialTestWindow_test.h"

namespace qv::test {

// Punch payloads of badge 357 on the installation's day: in at 8:00, out at 12:00.
inline const std::string kPunchIn = "1,357,,,,,I,240315,0800,,,,1";
inline const std::string kPunchOut = "2,357,,,,,O,240315,1200,,,,1";

inline void ResetSerialCall() {
    ZonSerialCall::ReceiveBuffer.clear();
    ZonSerialCall::CurrentPacket.clear();
    ZonSerialCall::ResetUpload();
    ZonSerialCall::mTablesRequested = false;
    ZonCommLoop::OutBound = nullptr;
}

class ZonSerialTest : public ::testing::Test {
  protected:
    ZonSerialTest() : modem(line), window(line), scopedWindow(window) {
        SessionState::Reset();
        ResetSerialCall();
        Globals::ConnectionType = 2;
        Globals::TerminalType = 1;
        Globals::CommPort = 2;
        Globals::AutoStartMode = 1;
        Globals::EndTime = classlib::Variant("NONE");
        Globals::PauseSec = {1, 1};
        Globals::SessionMode = 3;
        Globals::InitString = "ATE1Q0V1X4S0=1";
        Globals::UploadType = "F";
        Globals::ClockName.clear();
        Globals::ClockNumber = 0;
        Globals::RecordsInBatch = 0;
        Transfer::RegisterBatchImport();
        // What the import reads of the clock's database.
        test::WorkingFolder::Insert(zon.clockDatabase, "ParametersT", {{"MatchMax_Shift_Len", 12}});
        dao::Database::Open(zon.clockDatabase.string())
            ->Execute("UPDATE [Employee Table] SET [Home Department] = 1");
        // Kept open for appending, as the main window keeps it.
        Globals::BadPunchFileNumber = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(BadPunchFile(), classlib::OpenMode::Append, Globals::BadPunchFileNumber);
    }
    ~ZonSerialTest() override {
        BatchImport::ImportVQ51Data = nullptr;
        classlib::TextFile::CloseAll();
        Globals::TcdWriter.reset();
        Globals::TcdFileName.clear();
        Globals::FileOpened = false;
        Globals::ConnectionType = 4;
        Globals::TerminalType = 5;
        Globals::SessionMode = 0;
        Globals::ClockName.clear();
        Globals::ClockNumber = 0;
        Globals::BadPunchFileNumber = 0;
        SessionState::Reset();
        ResetSerialCall();
    }

    // A terminal on the line (or behind the modem, on a modem line).
    SimulatedZonTerminal& Terminal(SimulatedZonTerminal::Options options) {
        terminals.push_back(std::make_unique<SimulatedZonTerminal>(std::move(options)));
        SimulatedZonTerminal& terminal = *terminals.back();
        if (Globals::ConnectionType == 1) {
            terminal.Attach(modem);
        } else {
            terminal.Attach(line);
        }
        return terminal;
    }
    static SimulatedZonTerminal::Options Upload(std::vector<std::string> punches) {
        SimulatedZonTerminal::Options options;
        options.punches = std::move(punches);
        return options;
    }

    std::filesystem::path BadPunchFile() const { return zon.install.folder.File("BADPUNCH.TXT"); }
    // The first punch file of the day of clock ACME.
    std::filesystem::path PunchFile() const { return zon.install.folder.File("ACME/03150001.TCD"); }
    std::filesystem::path Archive() const { return zon.install.folder.File("Data/ACME.ARC"); }
    static std::string Text(const std::filesystem::path& path) {
        return WorkingFolder::ReadTextFile(path);
    }

    // "Punch Type Time In/Time Out" of every row of the clock's "Clock Data Table".
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        auto set = dao::Database::Open(zon.clockDatabase.string())
                       ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter",
                                       dao::RecordsetType::Snapshot);
        auto time = [&](const char* field) {
            const classlib::Variant v = set->Field(field);
            return v.IsNull() ? std::string() : classlib::Format(v, "hh:nn");
        };
        for (; !set->Eof(); set->MoveNext()) {
            rows.push_back(classlib::CStr(set->Field("Punch Type")) + " " + time("Time In") + "/" +
                           time("Time Out"));
        }
        return rows;
    }
    bool HasEvent(const std::string& row) const {
        for (const auto& r : zon.LogRows())
            if (r.find(row) != std::string::npos) return true;
        return false;
    }

    ZonInstallation zon;
    FakeSerialLine line;
    ScriptedModem modem;
    ZonSerialTestWindow window;
    ScopedMainWindow scopedWindow;
    MessageBoxRecorder boxes;
    std::vector<std::unique_ptr<SimulatedZonTerminal>> terminals;
};

}  // namespace qv::test
