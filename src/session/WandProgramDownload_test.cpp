// The wand download of the set-up window "Pellium Prompts" as a new user
// runs it on the demo: the demo's prompt template and program file, the real
// engine library, and the demo clocks' wand on the line that COM2 names. The
// demo's wand sees no DTR, as across the processes of the demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "demo/clocks/DemoClocks.h"
#include "platform/registry/Registry.h"
#include "tests/support/PumpedClock.h"
#include "wand/WandFixture_test.h"
#include "wand/frmDownLoad.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WandProgramDownloadTest : public WandEngineCallTest {
  protected:
    WandProgramDownloadTest() {
        // The demo's own DOWNLOAD.FMT and DEMO.HEX, as the run command makes them.
        const fs::path demo = Folder() / "demo";
        const fs::path source = fs::path(QV_TEST_DATA_DIR) / "../..";
        const std::string command = "bash '" + (source / "demo/make-working-folder").string() + "' '" +
                                    (demo / "work").string() + "' '" + (demo / "program").string() + "' >/dev/null";
        made = std::system(command.c_str()) == 0;
        for (const char* file : {"DOWNLOAD.FMT", "DEMO.HEX"}) {
            std::error_code ignored;
            fs::copy_file(demo / "program" / file, Folder() / file, ignored);
        }
        demo::DemoClocks::Options options;
        options.programFolder = Folder();
        options.wandLink = Folder() / "wand-line";
        clocks = std::make_unique<demo::DemoClocks>(options);
        install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", options.wandLink.string());
        // The engine's waits serve the demo's wand, in virtual time.
        pumped.AddPump(clocks->WandLine(), [this] { return clocks->Serve(); });
        Globals::ConnectionType = 4;
        Globals::CommPort = 1;
    }

    bool made = false;
    std::unique_ptr<demo::DemoClocks> clocks;
    PumpedClock pumped;
    classlib::ScopedClock scopedPumped{pumped};
};

TEST_F(WandProgramDownloadTest, DemoWandTakesProgramPromptsAndTime) {
    ASSERT_TRUE(made) << "demo/make-working-folder failed";
    frmDownLoad form(nullptr, Folder());
    form.show();
    // Serial, Com 2, every update option: the demo's wand holds punches, and OK lets the program go on.
    form.mnuSerial->trigger();
    form.mnuCOM[2]->trigger();
    ASSERT_TRUE(form.CheckPgm->isChecked() && form.CheckPmpt->isChecked() && form.CheckTime->isChecked());
    MessageBoxRecorder answers({MessageBox::OK});
    form.cmdAction[3]->click();

    // DEMO.HEX's two adjacent data records go as one, then its end record.
    EXPECT_EQ(clocks->WandProgramRecords(), 2u);
    ASSERT_EQ(answers.Shown().size(), 2u) << testing::PrintToString(answers.Prompts());
    EXPECT_EQ(answers.Shown()[0].title, "Scanner Has Data!!!");
    EXPECT_EQ(answers.Prompts()[1],
              "Wand download on COM2:\n"
              "station 0.0: program DEMO.HEX installed\n"
              "station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\n"
              "station 0.0: time set");
    EXPECT_THAT(window.lines, Contains(HasSubstr(" Wand station 0.0 on COM2: program DEMO.HEX installed")));
    EXPECT_THAT(LogRows(), Contains("Wand Program Loaded | station 0.0 on COM2: program DEMO.HEX"));

    // A port the registry does not map: the box says why no wand was loaded.
    form.mnuCOM[3]->trigger();
    MessageBoxRecorder closed;
    form.cmdAction[3]->click();
    EXPECT_THAT(closed.Prompts(), ElementsAre("The download stations on COM3 could not be opened: the port could not "
                                              "be opened (engine SE140.E10, EC520.E10, EN190.E120); no wand was loaded"));
}

}  // namespace
}  // namespace qv::test
