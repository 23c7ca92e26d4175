#pragma once
// Runs the assembled program from its entry: once its window is up the
// scenario runs inside its message loop, then Exit ends the program.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <functional>

#include "session/MainForm.h"
#include "session/modStartup.h"

namespace qv::test {

inline void RunProgram(const std::function<void(MainForm&)>& scenario) {
    bool ran = false;
    // Gone with this call, should the program not reach its message loop.
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        ran = true;
        MainForm& form = MainForm::Instance();
        if (form.IsLoaded() && form.isVisible()) {
            scenario(form);
        } else {
            ADD_FAILURE() << "the main window is not up";
        }
        form.ExitButton_Click();
    });
    EXPECT_EQ(modStartup::Main(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(MainForm::Instance().IsLoaded());
}

}  // namespace qv::test
