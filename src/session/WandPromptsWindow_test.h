#pragma once
// The wand download of Setup > Pellium > Prompts as the whole-program tests
// drive it: a program file of many units, and the download started as a
// user's clicks start it.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <cstdio>
#include <string>

#include "session/MainForm.h"
#include "wand/frmDownLoad.h"

namespace qv::test {

// A wand program (Intel HEX) of `units` records apart from each other, so
// that each goes to the wand as a unit of its own.
inline std::string WandProgramHex(int units) {
    std::string hex;
    for (int unit = 0; unit < units; ++unit) {
        const int address = unit * 0x20;
        int sum = 0x10 + (address >> 8) + (address & 0xFF);
        char text[64];
        std::snprintf(text, sizeof text, ":10%04X00", address);
        hex += text;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(text, sizeof text, "%02X", (unit + i) & 0xFF);
            hex += text;
            sum += (unit + i) & 0xFF;
        }
        std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += text;
    }
    return hex + ":00000001FF\r\n";
}

// Opens the window by its menu and starts the download on COM2, a serial
// line, with every update option. Modal: call it from a turn of the loop.
inline void StartPromptsDownload(MainForm& form) {
    form.mnuSetPrompts->trigger();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* setUp = dynamic_cast<frmDownLoad*>(window);
        if (!setUp) continue;
        setUp->mnuSerial->trigger();
        setUp->mnuCOM[2]->trigger();
        for (QCheckBox* box : {setUp->CheckPgm, setUp->CheckPmpt, setUp->CheckTime}) box->setChecked(true);
        setUp->cmdAction[3]->click();
    }
}

}  // namespace qv::test
