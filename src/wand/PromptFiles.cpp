/*
 * Turns a template and six prompt levels into two text files whose columns must agree.
 * BuildPromptFiles reads the template before it opens an output, copies its lines while swapping
 * the prompt and column blocks for generated ones, and starts the second file only if the column
 * block was reached. ClassOf decides for both files how a level is treated, so a change there
 * moves both. Output runs through Step, so a failed write is shown and the next one still runs.
 */
#include "wand/PromptFiles.h"

#include <cctype>
#include <exception>
#include <vector>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "platform/dao/Database.h"
#include "records/TransferFiles.h"
#include "wand/ClsPrompt.h"

namespace qv {

namespace {

using classlib::TextFile;

// Indexed by level less one. The letter goes before the level's values in the cross-reference
// file: level 2 with the fixed value 100 is written as D100.
constexpr const char* kLetters = "EDJWT#";
// Four visible characters, backslash r backslash n, that stay as text in the prompt line; the real
// line end comes from PrintLine.
constexpr const char* kLineBreak = "\\r\\n";

void ShowFailure(const std::string& text) {
    MessageBox::Show("Error encountered processing prompt files:\n" + text, MessageBox::Exclamation);
}

std::string FailureText(const std::exception& error) {
    if (const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&error)) return runtime->Description();
    return error.what();
}

// Runs a step; a failure is shown and the building goes on.
void Step(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        ShowFailure(FailureText(error));
    }
}

// Creates or empties a file to write; false (shown) when it cannot be.
bool OpenOutput(const std::filesystem::path& path, int number) {
    bool open = false;
    Step([&] {
        TextFile::Open(path, classlib::OpenMode::Output, number);
        open = true;
    });
    return open;
}

// The template's lines: a line ends at CR or CR LF; a lone LF stays inside.
std::vector<std::string> TemplateLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t cr = text.find('\r', start);
        if (cr == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, cr - start));
        start = cr + 1;
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

bool StartsWith(const std::string& line, std::string_view head) {
    return line.compare(0, head.size(), head) == 0;
}

// Nothing inside the quotes is escaped, so values must come without double quotes; WriteXrfList
// puts list values through IsStorable first.
std::string XrfLine(const std::string& first, const std::string& second, const std::string& column) {
    return "\"" + first + "\",\"" + second + "\"," + column;
}

// Three letters have a list, which matches ClassOf giving List only up to level 3. Rows come in
// rowid order, not sorted by value.
const char* ListQuery(char letter) {
    switch (letter) {
        case 'E': return "SELECT [Employee Table].[Card ID] AS ID FROM [Employee Table] "
                         "WHERE [Employee Table].[Active] <> 0 ORDER BY [Employee Table].rowid;";
        case 'D': return "SELECT [DeptCodes].[Department] AS ID FROM [DeptCodes] ORDER BY [DeptCodes].rowid;";
        case 'J': return "SELECT [JobCodes].[JobNumber] AS ID FROM [JobCodes] ORDER BY [JobCodes].rowid;";
        default: throw classlib::RuntimeError(5);
    }
}

}  // namespace

// Case is ignored and EXP may stand anywhere, so "Expense" at level 2 is a List, while the same
// text at level 4 is Fixed. Nothing is trimmed: a single blank is Fixed.
PromptFiles::DefaultClass PromptFiles::ClassOf(int level, const std::string& defaultValue) {
    if (defaultValue.empty()) return DefaultClass::Empty;
    if (defaultValue == "*") return DefaultClass::Any;
    if (level <= 3) {
        std::string upper = defaultValue;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("EXP") != std::string::npos) return DefaultClass::List;
    }
    return DefaultClass::Fixed;
}

// Failures leave by exception to the Step around the call in BuildPromptFiles, so rows printed
// before one stay in the file and the level's closing line still follows.
void PromptFiles::WriteXrfList(int file, char letter, int16_t column,
                               const std::function<void(const std::string&)>& refused) {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    const auto database = dao::Database::Open(Globals::CurrentCompany->QuorivelDatabaseFilename(), true);
    auto rows = database->OpenRecordset(ListQuery(letter), dao::RecordsetType::ForwardOnly);
    for (; !rows->Eof(); rows->MoveNext()) {
        const classlib::Variant id = rows->Field("ID");
        const std::string value = id.IsNull() || id.IsEmpty() ? std::string() : classlib::CStr(id);
        if (!ClsPrompt::IsStorable(value)) {
            refused(value);
            continue;
        }
        TextFile::PrintLine(file, XrfLine(value, std::string(1, letter) + value, std::to_string(column)));
    }
    rows->Close();
    database->Close();
}

bool PromptFiles::BuildPromptFiles(const Inputs& inputs, const std::filesystem::path& folder) {
    const auto& levels = inputs.levels;
    bool anyEnabled = false;
    // The sixth level is not looked at here, so enabling it alone is refused.
    for (int i = 0; i < 5; ++i) anyEnabled = anyEnabled || levels[i].enabled;
    if (!anyEnabled) {
        MessageBox::Show("Please check at least one of the Level1 thru Level5 Prompt Enable Boxes",
                         MessageBox::Exclamation, "Cannot Continue");
        return false;
    }
    const bool swipeOff = inputs.swipeGo == 0;
    std::vector<std::string> lines;
    const std::filesystem::path templateFile = classlib::Paths::ResolveExisting(folder, "DOWNLOAD.FMT");
    std::string templateText;
    try {
        templateText = Transfer::ReadAllText(templateFile);
    } catch (const std::exception& error) {
        // The user must know which file to put where.
        ShowFailure(FailureText(error) + ": " + templateFile.string());
        return false;
    }
    try {
        lines = TemplateLines(templateText);
    } catch (const std::exception& error) {
        ShowFailure(FailureText(error));
        return false;
    }

    const int fmt = TextFile::FreeFile();
    const bool fmtOpen = OpenOutput(folder / "TARNWIK.FMT", fmt);
    const auto write = [&](const std::string& line) { Step([&] { TextFile::PrintLine(fmt, line); }); };
    const auto closeFmt = [&] {
        if (fmtOpen) Step([&] { TextFile::Close(fmt); });
    };

    // Columns passed without a prompt line so far. The next prompted level writes its line pending
    // + 1 times: with Swipe & Go on and level 1 empty, pending is 1, the line appears twice and
    // the count returns to 0.
    int16_t pending = 0;
    const auto promptBlock = [&] {
        if (swipeOff) {
            std::string line = "PROMPT OPERATION?";
            line += kLineBreak;
            write(line);
        } else {
            ++pending;
        }
        for (int i = 0; i < 5; ++i) {
            if (!levels[i].enabled) continue;
            if (ClassOf(i + 1, levels[i].defaultValue) == DefaultClass::Fixed) {
                ++pending;
                continue;
            }
            for (int n = 0; n <= pending; ++n) write("PROMPT " + levels[i].promptText + kLineBreak);
            pending = 0;
        }
        if (levels[5].enabled) write("PROMPT " + levels[5].promptText + kLineBreak);
    };
    const auto columnBlock = [&] {
        write("COLUMN OPERATION");
        // Fixed levels and the sixth level are included, so the columns keep step with the numbers
        // in the cross-reference file.
        for (int i = 0; i < 6; ++i) {
            if (!levels[i].enabled) continue;
            std::string name = levels[i].promptText;
            if (!name.empty() && name.back() == '?') name.pop_back();
            write(i == 2 ? "COLUMN \"" + name + "\"" : "COLUMN " + name);
        }
        write("COLUMN NEW ENTRY");
    };

    bool columnMet = false;
    for (size_t i = 0; i < lines.size() && !columnMet; ++i) {
        const std::string& line = lines[i];
        if (StartsWith(line, "PROMPT ")) {
            promptBlock();
            // Skips the template's own prompt lines up to the end marker, which is matched by its
            // beginning. Running out of lines instead leaves columnMet false, and the build is
            // refused below.
            while (++i < lines.size() && !StartsWith(lines[i], "PROMPT NEW OPERATION")) {
            }
            if (i == lines.size()) break;
            write(swipeOff ? lines[i] : "PROMPT NEW ENTRY");
        } else if (StartsWith(line, "COLUMN ")) {
            columnBlock();
            columnMet = true;
        } else {
            write(line);
        }
    }
    // Closed before the test, so a refused build leaves a closed, partly written prompt file and
    // an untouched cross-reference file.
    closeFmt();
    if (!columnMet) {
        ShowFailure(classlib::RuntimeError::StandardDescription(62));
        return false;
    }

    const int xrf = TextFile::FreeFile();
    const bool xrfOpen = OpenOutput(folder / "TARNWIK.XRF", xrf);
    const auto xrfLine = [&](const std::string& first, const std::string& second, const std::string& column) {
        Step([&] { TextFile::PrintLine(xrf, XrfLine(first, second, column)); });
    };
    xrfLine("%m", "O*", "1");
    if (!swipeOff) xrfLine("%d", inputs.swipeGo == 1 ? "O1" : inputs.swipeGo == 2 ? "O2" : "O3", "1");
    // Column 1 is the operation. Each enabled level takes the next number whatever its class:
    // levels 1, 2 and 3 get 2, 3 and 4, and the last line gets 5.
    int16_t column = 2;
    bool levelSixMarker = false;
    std::vector<std::string> refused;
    for (int i = 0; i < 5; ++i) {
        if (!levels[i].enabled) continue;
        const std::string letter(1, kLetters[i]);
        const std::string c = std::to_string(column);
        switch (ClassOf(i + 1, levels[i].defaultValue)) {
            case DefaultClass::Any:
                xrfLine("%c+", letter, c);
                xrfLine("%m", letter + "*", c);
                break;
            case DefaultClass::List:
                Step([&] {
                    WriteXrfList(xrf, kLetters[i], column, [&](const std::string& value) { refused.push_back(value); });
                });
                xrfLine("%m", letter + "*", c);
                break;
            case DefaultClass::Fixed:
                xrfLine("%d", letter + levels[i].defaultValue, c);
                break;
            case DefaultClass::Empty:
                xrfLine("%m", letter + "*", c);
                // With the sixth level enabled, the first empty level only sets the marker and
                // each later one adds a line with an empty second value. If levels 1 and 5 are
                // empty, level 5 alone gets that line.
                if (levels[5].enabled) {
                    if (levelSixMarker) xrfLine("%d", "", c);
                    levelSixMarker = true;
                }
                break;
        }
        ++column;
    }
    if (levels[5].enabled) xrfLine("%m", "#*", std::to_string(column++));
    xrfLine("%m", "*", "-1");
    xrfLine("NEVER", "NEW OPERATION", std::to_string(column));
    if (xrfOpen) Step([&] { TextFile::Close(xrf); });
    if (!refused.empty()) {
        std::string names;
        for (const std::string& value : refused) names += "\n" + value;
        ShowFailure("Values left out of the lists (a double quote or a line break):" + names);
    }
    // Also true when single steps failed; those were shown as they happened.
    return true;
}

}  // namespace qv
