/*
 * Builds the E-Series commands, each closed by RS, and passes them to the inherited SendCommand.
 * SetPromptsAndKeys sends the prompt texts first and the function keys after them. Prompts are
 * displays of two lines of 20 characters, and function keys are fixed-width records, so the
 * padding inside the literals is part of the format.
 */
#include "ats/ATSProgrammerES.h"

#include "comm/ProtocolChar.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"

namespace qv {

namespace {

const std::string RS = ProtocolChar::RS();

std::string Line(const std::string& text) {
    const std::string centred = Tools::CenterText(text, 20);
    // A text still longer than 20 after centring keeps its last 20 characters: the start is lost,
    // not the end.
    return centred.size() > 20 ? centred.substr(centred.size() - 20) : centred;
}

}  // namespace

std::string ATSProgrammerES::Display(const std::string& line1, const std::string& line2) {
    return Line(line1) + Line(line2);
}

std::string ATSProgrammerES::FunctionRecord(const std::string& head, bool validate, bool useDepartment, bool useJob) {
    // Each head is eleven characters, the key name padded to six. "LFB01 START" with validation
    // and a department but no job gives "LFB01 START 0600000"; without validation the blank
    // becomes "<", and a job turns the second pair into ":0".
    return head + (validate ? " " : "<") + "0" + (useDepartment ? "60" : "00") + (useJob ? ":0" : "00") + "00";
}

void ATSProgrammerES::LockDevice() { SendCommand("O00" + RS); }

// The flag lets the unlock through after a stop; the lock above is held back like a setting.
void ATSProgrammerES::UnlockDevice() { SendCommand("O10" + RS, true); }

void ATSProgrammerES::SetDSTPoint(const std::string& text) {
    Progress("Setting DST Point...");
    // Text that is no date falls back to 1 January 2000 and sends "T20000101"; 10 March 2024 sends
    // "T20240310".
    classlib::OleDate date = classlib::DateSerial(2000, 1, 1);
    if (classlib::IsDate(classlib::Variant(text))) date = classlib::CDate(classlib::Variant(text));
    SendCommand("T20" + classlib::Format(classlib::Variant(date), "yymmdd") + RS);
}

void ATSProgrammerES::SendPrompts(const std::string& badgePrompt, const std::string& departmentPrompt,
                                  const std::string& jobPrompt) {
    const auto simple = [&](const std::string& code, const std::string& line1, const std::string& line2) {
        SendCommand(code + RS + Display(line1, line2) + RS);
    };
    // The record carries the same display twice, with the three-digit field between the two
    // copies.
    const auto twice = [&](const std::string& code, const std::string& line1, const std::string& field) {
        const std::string display = Display(line1, "Or \"0\" for default");
        SendCommand(code + RS + display + RS + field + RS + display + RS);
    };
    Progress("Setting Prompts...(BADGE)");
    // The texts go out for all keys, department and job alike, because this method is not told
    // which are in use.
    simple("LPC01030", "START", "ENTER " + badgePrompt);
    simple("LPC01034", "BREAK RETURN", "ENTER " + badgePrompt);
    simple("LPC01038", "LUNCH RETURN", "ENTER " + badgePrompt);
    simple("LPC01042", "SWITCH TASKS", "ENTER " + badgePrompt);
    simple("LPC01046", "END", "ENTER " + badgePrompt);
    Progress("Setting Prompts...(DEPT)");
    twice("LPC01031", "ENTER " + departmentPrompt, "039");
    twice("LPC01032", "ENTER " + jobPrompt, "040");
    simple("LPC01043", "ENTER " + departmentPrompt + " TO", "TRANSFER TO");
    Progress("Setting Prompts...(JOB)");
    simple("LPC01044", "ENTER " + jobPrompt + " TO", "TRANSFER TO");
}

void ATSProgrammerES::SetFunctionKeys(bool validate, bool useDepartment, bool useJob, bool, bool enableLunch,
                                      bool enableBreak) {
    // The switch flag is dropped here; the argument count selects the overload that does the work.
    SetFunctionKeys(validate, useDepartment, useJob, enableLunch, enableBreak);
}

void ATSProgrammerES::SetFunctionKeys(bool validate, bool useDepartment, bool useJob, bool enableLunch,
                                      bool enableBreak) {
    Progress("Enabling Functions...");
    // "LFE" goes to all five keys before any "LFB", so a key whose option is off gets the first
    // and not the second.
    for (int key = 1; key <= 5; ++key) SendCommand("LFE0" + std::to_string(key) + RS);
    SendCommand(FunctionRecord("LFB01 START", validate, useDepartment, useJob) + RS);
    // OUT, like BREAK below, passes false for department and job whatever the settings are.
    SendCommand(FunctionRecord("LFB05  OUT ", validate, false, false) + RS);
    if (enableBreak) SendCommand(FunctionRecord("LFB02 BREAK", validate, false, false) + RS);
    if (enableLunch) SendCommand(FunctionRecord("LFB03 LUNCH", validate, useDepartment, useJob) + RS);
    // SWITCH depends on a department or job being in use, not on a flag of its own.
    if (useDepartment || useJob) SendCommand(FunctionRecord("LFB04SWITCH", validate, useDepartment, useJob) + RS);
    SendCommand("LPB021010" + RS);
}

void ATSProgrammerES::SetPromptsAndKeys(bool validate, const std::string& badgePrompt, bool useDepartment,
                                        const std::string& departmentPrompt, bool useJob, const std::string& jobPrompt,
                                        bool, bool enableLunch, bool enableBreak, bool) {
    SendPrompts(badgePrompt, departmentPrompt, jobPrompt);
    SetFunctionKeys(validate, useDepartment, useJob, enableLunch, enableBreak);
}

}  // namespace qv
