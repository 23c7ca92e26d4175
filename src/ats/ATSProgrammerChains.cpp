/*
 * Turns the prompt and key settings into commands for the clock and passes them to the inherited
 * SendCommand. SetPromptsAndKeys runs the whole sequence: function keys, three shared screens,
 * then one chain of prompts for each key the model lists. Records refer to each other by id, from
 * a key's badge prompt through department and job to "9000A", "9000B" and back to "0100A". A
 * renamed id must therefore change in each record that points to it, including the model's own key
 * list.
 */
#include "ats/ATSProgrammerChains.h"

#include <cctype>

#include "comm/ProtocolChar.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"

namespace qv {

namespace {

const std::string RS = ProtocolChar::RS();
const std::string kBlank20(20, ' ');

std::string Upper(std::string text) {
    // std::toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Fields 3 to 26 of a prompt record: the fixed values with those of one column.
std::vector<std::string> Fields(const std::string& f6, const std::string& f7, const std::string& f8,
                                const std::string& f11, const std::string& f12, const std::string& f13,
                                const std::string& f14, const std::string& f17, const std::string& f18,
                                const std::string& f20, const std::string& f21) {
    // Position is meaning here: each parameter carries its field number, and the empty strings
    // hold the places of fields without a value. Dropping one would shift all that follow.
    return {"@", "    ", "", f6, f7, f8, "1", "00", f11, f12, f13, f14, "0", "0100A", f17, f18, "0", f20, f21,
            "",  "",     "", "", ProtocolChar::FS()};
}

}  // namespace

std::string ATSProgrammerChains::FormatDisplayLine(const std::string& text, const std::string& alignment) {
    // Cutting before padding keeps the size at 20 or less, so 20 - cut.size() cannot wrap round to
    // a huge count.
    const std::string cut = Trim(text).substr(0, 20);
    const std::string align = Upper(alignment);
    if (align == "LEFT") return cut + std::string(20 - cut.size(), ' ');
    if (align == "RIGHT") return std::string(20 - cut.size(), ' ') + cut;
    return Tools::CenterText(cut, 20);
}

void ATSProgrammerChains::LockDevice() { SendCommand("OF00" + RS); }

void ATSProgrammerChains::UnlockDevice() {
    // All three commands carry the unlock flag; one without it would be dropped after a stop and
    // leave the sequence incomplete.
    SendCommand("DD00" + RS, true);
    SendCommand("ON00" + RS, true);
    SendCommand("JP00" + RS + "0100A" + RS, true);
}

void ATSProgrammerChains::SetDSTPoint(const std::string& text) {
    Progress("Setting DST Point...");
    // Only whether the text is a date matters; the date itself is not sent.
    SendCommand("DS00" + RS + (classlib::IsDate(classlib::Variant(text)) ? "1" : "0") + RS);
}

void ATSProgrammerChains::SetFunctionKeys(bool, bool useDepartment, bool useJob, bool enableSwitch, bool enableLunch,
                                          bool enableBreak) {
    std::string record = "L05C00" + RS;
    for (const auto& [letter, id] : FunctionKeys(useDepartment, useJob, enableSwitch, enableLunch, enableBreak))
        record += std::string(1, letter) + RS + id + RS;
    Progress("Enabling Functions...");
    SendCommand(SeparatorAfterL05E00() ? "L05E00" + RS : "L05E00");
    SendCommand(record);
}

std::string ATSProgrammerChains::PromptDisplay(const PunchKey& key, const std::string& prompt) {
    // Four lines of 20 make a display of 80 characters. An empty prompt leaves ">>>", while one of
    // 18 characters is cut to 20 with the arrows and keeps just " >".
    return FormatDisplayLine("$DATE        $TIME", "Left") + FormatDisplayLine(key.name, "Center") +
           FormatDisplayLine("ENTER", "Left") + FormatDisplayLine(Trim(prompt + " >>>"), "Left");
}

void ATSProgrammerChains::SendPromptRecord(const std::string& id, const std::string& display,
                                           const std::vector<std::string>& fields) {
    std::string record = "L02C00" + RS + id + RS + display + RS;
    // RS follows empty fields as well, which keeps the later ones in their numbered places.
    for (const std::string& field : fields) record += field + RS;
    SendCommand(record);
}

void ATSProgrammerChains::SetPromptsAndKeys(bool validate, const std::string& badgePrompt, bool useDepartment,
                                            const std::string& departmentPrompt, bool useJob,
                                            const std::string& jobPrompt, bool enableSwitch, bool enableLunch,
                                            bool enableBreak, bool allowKeys) {
    SetFunctionKeys(validate, useDepartment, useJob, enableSwitch, enableLunch, enableBreak);
    SendCommand("L02E00" + RS);
    Progress("Setting Prompts...");
    const std::string blanks3(3, ' ');
    // These three displays bypass FormatDisplayLine, so their literals are padded by hand to 80
    // characters in all. A changed text must keep its lines at 20.
    SendPromptRecord("0100A", "TARNWIK TIME SYSTEMS" + kBlank20 + "$DATE        $TIME  " + kBlank20,
                     Fields("F01", "12", "C", "0", "1", "100", "0100A", "0100A", "0", "0", blanks3));
    SendPromptRecord("9000A", "Transmitting record " + kBlank20 + kBlank20 + kBlank20,
                     Fields("T01", "00", "N", "0", "0", "020", "9000B", "9000B", "0", "0", blanks3));
    SendPromptRecord("9000B", "   Punch Accepted        Thank You!     " + kBlank20 + kBlank20,
                     Fields("D01", "00", "N", "1", "1", "020", "0100A", "0100A", "0", "0", blanks3));
    const Prompt prompt{validate, badgePrompt, departmentPrompt, jobPrompt, useDepartment, useJob, allowKeys};
    for (const PunchKey& key : KeysSent(enableSwitch, enableLunch, enableBreak)) {
        Progress(key.progress);
        SendPunchPrompts(key, prompt);
    }
}

void ATSProgrammerChains::SendPunchPrompts(const PunchKey& key, const Prompt& prompt) {
    const std::string number = std::to_string(key.number);
    const std::string blanks3(3, ' ');
    const bool department = key.deptAndJob && prompt.useDepartment;
    const bool job = key.deptAndJob && prompt.useJob;
    // Picks the record after the badge prompt. Key 1000 with department and job runs 1000A, 1000B,
    // 1000C, 9000A; with job alone it skips 1000B; a key without deptAndJob goes straight to
    // 9000A.
    const std::string next = department ? number + "B" : job ? number + "C" : "9000A";
    // The validate and allowKeys settings shape only this badge record; the department and job
    // records below use fixed values in those fields.
    SendPromptRecord(number + "A", PromptDisplay(key, prompt.badge),
                     Fields(prompt.allowKeys ? "I00" : "I24", "06", "n", "1", "1", "100", "0100A", next, "1", "1",
                            prompt.validate ? "900" : blanks3));
    if (department) {
        // Leads to the "C" record only when that record is sent below, so the chain does not point
        // to an id left out of this run.
        SendPromptRecord(number + "B", PromptDisplay(key, prompt.department),
                         Fields("I00", "06", "N", "1", "0", "100", "0100A", job ? number + "C" : "9000A", "0", "0",
                                blanks3));
    }
    if (job) {
        SendPromptRecord(number + "C", PromptDisplay(key, prompt.job),
                         Fields("I00", "13", "A", "1", "0", "100", "0100A", "9000A", "0", "0", blanks3));
    }
}

}  // namespace qv
