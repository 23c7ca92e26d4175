// The demo installation as the run command makes it (demo/make-working-folder)
// with the demo's own clocks in this process: for each family the demo
// serves, Call of every poll-list entry stores punches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ClockAssignments.h"
#include "core/DebugLog.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/MyStatic.h"
#include "demo/clocks/DemoClocks.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Recordset.h"
#include "platform/events/MessageLoop.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/IRsiSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/PumpedClock.h"
#include "tests/support/WorkingFolder.h"
#include "wand/WandEngineLibrary.h"

namespace qv {
namespace {

struct DemoFamily {
    const char* name;
    int terminalType;
    int transmissionMethod;
};

void PrintTo(const DemoFamily& family, std::ostream* out) { *out << family.name; }

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoInstallationTest : public ::testing::TestWithParam<DemoFamily> {
  protected:
    // The run command's installation: the program folder is the test's folder.
    static bool MakeDemo(const std::filesystem::path& work, const std::filesystem::path& program) {
        const std::filesystem::path source = std::filesystem::path(QV_TEST_DATA_DIR) / "../..";
        const std::string command = "bash '" + (source / "demo/make-working-folder").string() + "' '" +
                                    work.string() + "' '" + program.string() + "' >/dev/null";
        return std::system(command.c_str()) == 0;
    }

    DemoInstallationTest() {
        // The demo's clocks listen on free ports here; the poll list and the
        // SDK simulators' files follow them.
        demo::DemoClocks::Options options;
        options.programFolder = program;
        options.wandLink = work / "wand-line";
        options.ports = {0, 0, 0};
        clocks = std::make_unique<demo::DemoClocks>(options);
        const auto ports = clocks->Ports();
        for (const char* file : {"SimulatedZkemClocks.txt", "SimulatedAnvizClocks.txt", "SimulatedHandReaders.txt"}) {
            std::string text = ReadAll(work / file);
            for (int i = 0; i < 3; ++i)
                text = std::regex_replace(text, std::regex("127\\.0\\.0\\.1:" + std::to_string(4002 + i)),
                                          "127.0.0.1:" + std::to_string(ports[i]));
            std::ofstream(work / file, std::ios::binary) << text;
        }
        auto company = dao::Database::Open((work / "company3.mdb").string());
        for (int i = 0; i < 3; ++i)
            company->Execute("UPDATE PollT SET LocationPhone = '127.0.0.1:" + std::to_string(ports[i]) +
                             "' WHERE LocationPhone = '127.0.0.1:" + std::to_string(4002 + i) + "'");
        company->Close();

        if (const char* old = getenv("QVCOMM_REGISTRY")) oldRegistry = old;
        setenv("QVCOMM_REGISTRY", (work / "registry.ini").c_str(), 1);
        MyStatic::InstallInformation().Load(program.string(), work.string());
        DebugLog::SetBaseFolder(program);
        ClockAssignments::Reset();

        // The SDK families' simulators as the program loads them, from the demo's files.
        frmCZKEM::Unload();
        readers.LoadFile((work / "SimulatedHandReaders.txt").string());
        sdk::SetRsiSdk(&readers);
        anviz.LoadFile((work / "SimulatedAnvizClocks.txt").string());
        oldAnviz = sdk::AnvizSdk::Provider();
        sdk::AnvizSdk::SetProvider(&anviz);
        WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);

        // Waits serve the wand's line and end calls in virtual time.
        pumped.AddPump(clocks->WandLine(), [this] { return clocks->Serve(); });
    }

    ~DemoInstallationTest() override {
        WandEngineLibrary::Instance().SetLibraryPath({});
        std::filesystem::current_path(currentFolder);
        frmCZKEM::Unload();
        sdk::AnvizSdk::SetProvider(oldAnviz);
        sdk::SetRsiSdk(nullptr);
        ClockAssignments::Reset();
        DebugLog::SetBaseFolder({});
        if (oldRegistry) setenv("QVCOMM_REGISTRY", oldRegistry->c_str(), 1); else unsetenv("QVCOMM_REGISTRY");
    }

    void WriteParameterFile(const DemoFamily& family) const {
        std::ofstream(program / "qvcomm.dta", std::ios::binary)
            << "2," << family.transmissionMethod
            << ",1,\"NONE\",\"NONE\",\"ATE1Q0V1X4S0=1\",\"Quorivel 3.0\",1,1,\"Demo Company\",4,"
            << family.terminalType << ",1.1,#FALSE#\r\n";
    }

    // The demo clocks stopped and started again on the same ports.
    void RestartClocks() {
        const auto ports = clocks->Ports();
        pumped.ClearPumps();
        clocks.reset();
        demo::DemoClocks::Options options;
        options.programFolder = program;
        options.wandLink = work / "wand-line";
        options.ports = ports;
        clocks = std::make_unique<demo::DemoClocks>(options);
        pumped.AddPump(clocks->WandLine(), [this] { return clocks->Serve(); });
    }

    void CallEveryEntry() {
        test::RunProgram([&](MainForm& form) {
            QObject answering;
            ConfirmPollListOnceShown(answering);
            form.CallButton_Click();
            events::WaitUntil([&] { return form.CallButton->isEnabled(); }, std::chrono::minutes(2));
        });
    }

    // Rows stored more than once: the same badge at the same moment, in or out.
    int RepeatedPunches() const {
        auto database = dao::Database::Open((work / "DEMO/DEMO.mdb").string(), true);
        auto rows = database->OpenRecordset(
            "SELECT COUNT(*) AS n FROM (SELECT 1 FROM [Clock Data Table] "
            "GROUP BY [Card ID], [Date In], [Time In], [Date Out], [Time Out] HAVING COUNT(*) > 1)");
        return static_cast<int>(classlib::CLng(rows->Field("n")));
    }

    int StoredPunches() const {
        auto database = dao::Database::Open((work / "DEMO/DEMO.mdb").string(), true);
        auto rows = database->OpenRecordset("SELECT COUNT(*) AS n FROM [Clock Data Table]");
        return static_cast<int>(classlib::CLng(rows->Field("n")));
    }

    // The user confirms the poll list, every entry selected, once it is shown.
    static void ConfirmPollListOnceShown(QObject& context) {
        QTimer::singleShot(0, &context, [&context] {
            if (auto* list = dynamic_cast<TermPoll*>(QApplication::activeModalWidget())) {
                list->BeginButton->click();
            } else {
                ConfirmPollListOnceShown(context);
            }
        });
    }

    test::WorkingFolder folder;
    std::filesystem::path program = folder.Path();
    std::filesystem::path work = program / "work";
    bool made = MakeDemo(work, program);
    test::ProgramRunState run{folder, work / "DEMO/DEMO.mdb"};
    std::unique_ptr<demo::DemoClocks> clocks;
    sdk::SimulatedRsiSdk readers;
    sdk::SimulatedAnvizSdk anviz;
    sdk::IAnvizSdk* oldAnviz = nullptr;
    std::optional<std::string> oldRegistry;
    const std::filesystem::path currentFolder = std::filesystem::current_path();
    test::PumpedClock pumped;
    classlib::ScopedClock scopedClock{pumped};
    MessageBoxRecorder boxes;
};

TEST_P(DemoInstallationTest, CallOfEveryEntryStoresPunches) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    const DemoFamily family = GetParam();
    WriteParameterFile(family);
    const int before = StoredPunches();

    test::RunProgram([&](MainForm& form) {
        QObject answering;
        ConfirmPollListOnceShown(answering);
        form.CallButton_Click();
        // Over TCP the calls go on in the message loop; the session is over once Call can be pressed again.
        events::WaitUntil([&] { return form.CallButton->isEnabled(); }, std::chrono::minutes(2));
        EXPECT_TRUE(form.CallButton->isEnabled());
    });

    EXPECT_GT(StoredPunches(), before) << MainForm::Instance().Comm1Display->Text();
    // The families the demo's own clocks serve: they handed the punches over.
    if (family.terminalType == 1 || family.terminalType == 2 || family.terminalType == 4) {
        EXPECT_GT(clocks->PunchesHandedOver(), 0);
    }
    // Each of the three entries answered with its punches.
    if (family.terminalType == 1 || family.terminalType == 2) {
        EXPECT_GE(clocks->CallsAnswered(), 3);
        EXPECT_EQ(StoredPunches() - before, 3 * 2) << MainForm::Instance().Comm1Display->Text();
    }
    EXPECT_TRUE(boxes.Shown().empty()) << testing::PrintToString(boxes.Prompts());
}

// A new user runs the demo again and again: a restart of the demo clocks
// never hands out a moment already stored.
TEST_F(DemoInstallationTest, RestartedClocksGiveNewMoments) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    WriteParameterFile(DemoFamily{"Zon", 1, 4});
    const int before = StoredPunches();
    CallEveryEntry();
    RestartClocks();
    CallEveryEntry();
    EXPECT_EQ(StoredPunches() - before, 2 * 3 * 2);
    EXPECT_EQ(RepeatedPunches(), 0);
}

// The SDK simulators of the demo give new punches on each call, as its own clocks do.
class DemoSecondCallTest : public DemoInstallationTest {};

TEST_P(DemoSecondCallTest, ASecondCallStoresNewPunches) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    WriteParameterFile(GetParam());
    const int before = StoredPunches();
    CallEveryEntry();
    const int first = StoredPunches() - before;
    EXPECT_GT(first, 0) << MainForm::Instance().Comm1Display->Text();
    // The user looks at what came, then presses Call again.
    pumped.Sleep(std::chrono::seconds(10));
    CallEveryEntry();
    EXPECT_EQ(StoredPunches() - before, 2 * first) << MainForm::Instance().Comm1Display->Text();
    EXPECT_EQ(RepeatedPunches(), 0);
    EXPECT_TRUE(boxes.Shown().empty()) << testing::PrintToString(boxes.Prompts());
}

INSTANTIATE_TEST_SUITE_P(SdkFamilies, DemoSecondCallTest,
                         ::testing::Values(DemoFamily{"HandPunch", 3, 4}, DemoFamily{"DSeries", 11, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Families, DemoInstallationTest,
                         ::testing::Values(DemoFamily{"Zon", 1, 4}, DemoFamily{"AtsESeries", 2, 4},
                                           DemoFamily{"HandPunch", 3, 4}, DemoFamily{"Fingerprint", 5, 4},
                                           DemoFamily{"DSeries", 11, 5}, DemoFamily{"Wand", 4, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo's fingerprint clocks have new punches for each call, within a run
// and after a restart of the program, and none twice; their in and out keys
// are stored as in and out, also after the ZON demo's punches of the same
// badges.
TEST_F(DemoInstallationTest, FingerprintClocksGiveNewPunchesAtEachCall) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    WriteParameterFile(DemoFamily{"Zon", 1, 4});
    CallEveryEntry();
    WriteParameterFile(DemoFamily{"Fingerprint", 5, 4});
    const int before = StoredPunches();
    std::vector<int> stored;
    test::RunProgram([&](MainForm& form) {
        for (int call = 0; call < 2; ++call) {
            QObject answering;
            ConfirmPollListOnceShown(answering);
            form.CallButton_Click();
            events::WaitUntil([&] { return form.CallButton->isEnabled(); }, std::chrono::minutes(2));
            stored.push_back(StoredPunches());
        }
    });
    CallEveryEntry();
    stored.push_back(StoredPunches());
    // Five punches in the file; then two from each of the three clocks a call.
    EXPECT_THAT(stored, testing::ElementsAre(before + 5, before + 11, before + 17));

    auto database = dao::Database::Open((work / "DEMO/DEMO.mdb").string(), true);
    auto repeated = database->OpenRecordset(
        "SELECT COUNT(*) AS n FROM (SELECT 1 FROM [Clock Data Table] GROUP BY [Card ID], [Date In], [Time In], "
        "[Date Out], [Time Out] HAVING COUNT(*) > 1)");
    EXPECT_EQ(classlib::CLng(repeated->Field("n")), 0);
    // Ben Carter's "in" at 08:03 on the first fingerprint clock.
    std::string at0803;
    auto rows = database->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Card ID] = 1002");
    for (; !rows->Eof(); rows->MoveNext()) {
        const classlib::Variant in = rows->Field("Time In");
        const classlib::OleDate moment = classlib::CDate(in.IsNull() ? rows->Field("Time Out") : in);
        if (classlib::Hour(moment) == 8 && classlib::Minute(moment) == 3) at0803 += classlib::CStr(rows->Field("Punch Type"));
    }
    EXPECT_EQ(at0803, "I");
}

}  // namespace
}  // namespace qv
