// The assembled program with the fingerprint family plugged in: sessions run
// by pressing the window's buttons while the program runs its message loop,
// against simulated clocks added to the program's one SDK control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/Convert.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/SessionControl.h"
#include "session/TableGridModel.h"
#include "session/TermPoll.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::ElementsAre;
using testing::IsEmpty;

class FingerprintEndToEndTest : public ::testing::Test {
  protected:
    FingerprintEndToEndTest() : oldParameterFile_(MainForm::Instance().ParameterFilePath) {
        SessionState::Reset();
        Globals::AutoConfirmSelection = false;
        Globals::SelectionMade = false;
        MainForm::Instance().ParameterFilePath = fp.install.folder.File("qvcomm.dta");
    }
    ~FingerprintEndToEndTest() override {
        MainForm::Instance().ParameterFilePath = oldParameterFile_;
        SessionFamilies::Instance() = SessionFamilies();
        Globals::ClocksToPoll.reset();
        Globals::TcdWriter.reset();
        Globals::TcdFileName.clear();
        Globals::FileOpened = false;
        Globals::SessionMode = 0;
        Globals::ClockName.clear();
        Globals::ClockNumber = 0;
        Globals::TerminalType = 5;
        SessionState::Reset();
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }

    // Port 2, no automatic start, pauses of 1 second, destination "Acme", fingerprint clocks.
    void WriteParameterFile(int transmissionMethod) const {
        fp.install.folder.WriteTextFile("qvcomm.dta", "2," + std::to_string(transmissionMethod) +
                                                          ",1,\"NONE\",\"NONE\",\"ATE1Q0V1X4S0=1\",\"Quorivel "
                                                          "3.0\",1,1,\"Acme\",4,5,1.1,#FALSE#\r\n");
    }
    void PollRow(int32_t id, const std::string& name, const std::string& address, bool selected = true,
                 const Variant& dialTime = Variant::Null()) {
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id}, {"LocationName", name}, {"LocationPhone", address},
                                     {"SelectToDial", selected ? -1 : 0}, {"DialTime", dialTime}});
    }
    void RunProgram(const std::function<void(MainForm&)>& scenario) { test::RunProgram(scenario); }

    test::Kx7Installation fp{false};
    MessageBoxRecorder boxes;

  private:
    std::filesystem::path oldParameterFile_;
};

TEST_F(FingerprintEndToEndTest, ThePollListKeepsTheClockTasksInStep) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    test::WorkingFolder::Insert(fp.clockDatabase, "ClockTasks", {{"Task", 1}, {"ClockID", "3_10.0.0.5"}, {"BadgeID", 7}});
    RunProgram([&](MainForm&) {
        TermPoll& list = SessionControl::Instance().PollList();
        list.Activate();
        TableGridModel& model = list.Model();
        ASSERT_TRUE(model.insertRows(1, 1));
        ASSERT_TRUE(model.SetValue(1, IPollList::kLocationId, Variant("4")));
        ASSERT_TRUE(model.SetValue(1, IPollList::kLocationPhone, Variant("10.0.0.6")));
        list.PollSelections();
        EXPECT_THAT(fp.Tasks(), ElementsAre("1 3_10.0.0.5 7", "0 4_10.0.0.6 -"));

        list.Activate();
        ASSERT_TRUE(model.removeRows(0, 1));
        list.PollSelections();
        EXPECT_THAT(fp.Tasks(), ElementsAre("0 4_10.0.0.6 -"));
    });
}

}  // namespace
}  // namespace qv
