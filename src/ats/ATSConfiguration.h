#pragma once
// "ATS Configuration": pushes the program and manager passcode, the prompts
// and keys, and the date, time and daylight-saving point to every active ATS
// clock of the poll list in one run, through the programmer of the clock's
// model. Each clock's outcome is a line of the status window (which stays up
// after the run), of the communications window and of the event log. Every
// box goes through MessageBox::Show.
#include <QWidget>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class ClockEntryCollection;

class ATSConfiguration : public QWidget {
  public:
    // The registry value that holds the default manager passcode (under the product key).
    static constexpr const char* kPasscodeValue = "ATSManagerPasscode";
    static constexpr const char* kDefaultPasscode = "6085";

    explicit ATSConfiguration(QWidget* parent = nullptr);
    ~ATSConfiguration() override;

    void BtnApply_Click();
    void BtnCancel_Click();
    void ChkPrompts_Click();
    void ChkProgram_Click();
    void ChkDate_Click();
    void OptTimeSource_Click(int index);
    void UpdateSwitchAndLunch();
    // Whether a run is under way (Apply is disabled meanwhile).
    bool Running() const { return running_; }

    // The second Sunday of March or the first of November at 02:00,
    // whichever comes first after now, as general date text.
    static std::string NextDSTChange();

    QGroupBox* FramePrompt;
    QCheckBox* ChkPrompts;
    QLabel* Label1;
    QLineEdit* BadgePrompt;
    QCheckBox* ChkUseDept;
    QLabel* Label2;
    QLineEdit* DepartmentPrompt;
    QCheckBox* ChkUseJob;
    QLabel* Label3;
    QLineEdit* JobPrompt;
    QLabel* Label14;
    QCheckBox* chkValidate;
    QLabel* Label15;
    QCheckBox* chkAllowKeys;
    QCheckBox* chkEnableSwitch;
    QLabel* lblEnableSwitch;
    QCheckBox* ChkEnableLunch;
    QLabel* lblEnableLunch;
    QCheckBox* ChkEnableBreak;
    QLabel* Label12;
    QGroupBox* FrameDate;
    QCheckBox* ChkDate;
    QRadioButton* OptTimeSource0;
    QRadioButton* OptTimeSource1;
    QLabel* Label5;
    QLineEdit* TimeOffset;
    QLabel* Label9;
    QLabel* Label7;
    QLabel* Label8;
    QLineEdit* TimeSet;
    QLabel* Label6;
    QLineEdit* DSTSet;
    QLabel* Label10;
    QGroupBox* FrameProgram;
    QCheckBox* ChkProgram;
    QCheckBox* ChkUpdtPrgm;
    QLabel* Label11;
    QCheckBox* ChkPasscode;
    QLabel* Label4;
    QLineEdit* Passcode;
    QPushButton* BtnCancel;
    QPushButton* BtnApply;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The first refusal of the chosen texts, or empty when all can be sent.
    std::string CheckChoices() const;
    // What became of the clock: what it was sent, no connection and why, or the failure.
    std::string ProgramClock(const std::shared_ptr<const class ClockEntry>& entry);
    // What the ticked groups sent, as the outcome of a clock that took them all.
    std::string WhatWasSent() const;

    std::shared_ptr<ClockEntryCollection> clocks_;
    bool running_ = false;
    bool closeAfterRun_ = false;
};

}  // namespace qv
