// A whole ZON upload on the serial line (header, punches, the end marker,
// each packet answered ACK or NAK, then the end of the call) against a
// terminal whose packets come from the fuzz input: its first answer waits on
// the line and each write of the session brings the next. Reads wait in
// virtual time. The punch file and BADPUNCH.TXT go to a folder of the fuzzer's.
#include <filesystem>
#include <string>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzScript.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/TextFile.h"
#include "records/TcdFileWriter.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/SerialTestWindow.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonUpload.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    static const qv::fuzz::FuzzFolder folder("zon_call_fuzz");
    return folder.Path();
}

// The session's window with the call's punch file in the fuzzer's folder. It
// keeps no lines, so that memory growth is the session's own.
class FuzzWindow : public qv::test::SerialTestWindow {
  public:
    using SerialTestWindow::SerialTestWindow;
    void AppendDisplay(const std::string&) override {}
    void LogLine(const std::string&, const std::vector<classlib::Variant>&) override {}
    void WriteScreen(const std::string&, const std::vector<classlib::Variant>&) override {}
    void WriteLine(const std::vector<classlib::Variant>&) override {}
    void WriteText(const std::string&, const std::vector<classlib::Variant>&) override {}
    void OpenFile() override {
        qv::Globals::TcdFileName = (Folder() / "CALL.TCD").string();
        qv::Globals::TcdFileNumber = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(qv::Globals::TcdFileName, classlib::OpenMode::Append, qv::Globals::TcdFileNumber);
        qv::Globals::TcdWriter = qv::NewTcdFileWriter(qv::Globals::TcdFileNumber);
        qv::Globals::FileOpened = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::fuzz::FuzzScript script(data, size);
    classlib::VirtualClock time;
    classlib::ScopedClock scoped(time);
    qv::test::FakeSerialLine line;
    FuzzWindow window(line);
    qv::ScopedMainWindow scopedWindow(window);
    qv::SessionState::Reset();
    qv::Globals::ConnectionType = 2;
    qv::Globals::TerminalType = qv::ZonSerialCall::kZonTerminal;
    qv::Globals::ProgramDirectory = Folder().string();
    qv::Globals::RecordsInBatch = 0;
    qv::ZonSerialCall::ReceiveBuffer.clear();
    qv::ZonSerialCall::CurrentPacket.clear();
    qv::ZonSerialCall::mTablesRequested = false;
    qv::ZonSerialCall::ResetUpload();
    // A terminal that repeats a punch for ever ends at the cap: a small one keeps a run short.
    qv::ZonUpload::SetMaxPacketsPerCall(50);

    line.SetPortOpen(true);
    line.Push(script.Next());
    line.OnWrite([&](const std::string&) { line.Push(script.Next()); });
    qv::ZonUpload::UploadLoop();

    classlib::TextFile::CloseAll();
    qv::Globals::TcdWriter.reset();
    qv::Globals::FileOpened = false;
    qv::SessionState::Reset();
    fs::remove(Folder() / "CALL.TCD");
    fs::remove(Folder() / "BADPUNCH.TXT");
    return 0;
}
