#include "anviz_handpunch/RsiSession.h"

#include "core/Company.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/serial/ISerialPort.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"
#include "records/TransferImport.h"
#include "records/TransferSchedule.h"

namespace qv {

using classlib::Variant;

void RsiSession::Quietly(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
    }
}

void RsiSession::LogNow(const std::string& format, std::vector<Variant> values) {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    std::vector<Variant> all;
    all.reserve(values.size() + 1);
    all.emplace_back(classlib::Now());
    all.insert(all.end(), values.begin(), values.end());
    Quietly([&] { window->LogLine(format, all); });
}

void RsiSession::Begin(IMainWindow& window) {
    Quietly([&] { window.ClearDisplay(); });
    SessionState::mUserStopped = false;
    Globals::FileOpened = false;
    SessionState::mDataReceived = false;
    SessionState::mDialAttempts = 0;
    Quietly([&] {
        if (Globals::CurrentCompany) window.DeleteHistoryFiles(Globals::CurrentCompany->ClockName());
    });
    Quietly([] { Transfer::LoadTransferSchedule(); });
}

void RsiSession::ReportAndEnd(IMainWindow& window, const std::string& title, const std::string& text) {
    if (Globals::SessionMode != 0) {
        LogNow("{0} " + title + ": " + text);
        Quietly([&] { Globals::WriteEventLog(title, text); });
    } else {
        Quietly([&] { MessageBox::Show(text, MessageBox::Exclamation, title); });
    }
    window.EndButton_Click();
}

serial::ISerialPort* RsiSession::OpenCommPort(IMainWindow& window) {
    LogNow("{0} Opening Com Port");
    try {
        serial::ISerialPort& port = window.Comm1();
        port.SetCommPort(Globals::CommPort);
        port.SetSettings("9600,N,8,1");
        port.SetInputLen(0);
        port.SetPortOpen(true);
        port.SetInBufferCount(0);
        Quietly([&] { window.SetLogButtonEnabled(false); });
        return &port;
    } catch (...) {
        ReportAndEnd(window, "Invalid Com Port", "Select valid Com Port and then restart.");
        return nullptr;
    }
}

std::string RsiSession::OpenDescription() {
    std::string text = "Port = " + std::to_string(Globals::CommPort) + " ";
    if (Globals::AutoStartMode != 1) text += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
    const std::string endTime = Globals::EndTime.IsNull() ? "" : classlib::CStr(Globals::EndTime);
    if (!endTime.empty()) text += "End at " + endTime;
    return text;
}

bool RsiSession::Import(const std::string& record) {
    try {
        if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
        const auto folder = classlib::Paths::FromStored(Globals::CurrentCompany->DatabaseDirectory());
        const std::string day = classlib::Format(Variant(classlib::Now()), "mmdd") + "000A.TCD";
        const auto archive = folder / (Globals::CurrentCompany->ClockName() + ".ARC");
        return Transfer::ImportClockData(record, (folder / day).string(), archive.string());
    } catch (const std::exception& error) {
        LogNow("{0} Record not imported: {1}", {Variant(std::string(error.what()))});
        Quietly([&] { Transfer::AppendBadPunchLine("Hex: " + Globals::ToHexText(record)); });
        return true;
    }
}

void RsiSession::Close(IMainWindow& window) {
    Quietly([] { Transfer::CloseClockData(); });
    LogNow("{0} Closing Port");
    Quietly([&] { window.Comm1().SetPortOpen(false); });
}

}  // namespace qv
