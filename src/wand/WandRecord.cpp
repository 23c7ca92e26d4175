/*
 * Turns one stored punch line into quoted fourteen-field lines for the punch file. Read takes the
 * fields strictly in order, converts them, asks HalvesOf which halves the key calls for, and hands
 * each finished line to the caller's writer. The ParseOstrel overloads wrap Read and send a failed
 * line to the log, the event log and the bad-punch file. The record count and clock number live in
 * Globals, so they carry over from line to line.
 */
#include "wand/WandRecord.h"

#include <array>
#include <exception>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferFiles.h"

namespace qv {

namespace {

using classlib::RuntimeError;

// Reads the quoted fields in turn: the first from the second character, each
// later one from three characters behind the previous closing quote.
class FieldReader {
  public:
    // Keeps only a reference, so the line must outlive the reader.
    explicit FieldReader(const std::string& line) : line_(line) {}
    std::string Next() {
        const size_t close = pos_ <= line_.size() ? line_.find('"', pos_) : std::string::npos;
        if (close == std::string::npos) throw RuntimeError(5, "Double quote missing at the end of a field");
        std::string field = line_.substr(pos_, close - pos_);
        // Steps over the closing quote, the comma and the next opening quote: in "3","05/01/24"
        // the first close is at 2, so the next field starts at 5. After the last field this lands
        // past the end, and the next call throws error 5.
        pos_ = close + 3;
        return field;
    }

  private:
    const std::string& line_;
    size_t pos_ = 1;
};

struct Levels {
    std::string badge, department, job, level4, level5, amount;
};

// The first character picks the level, and a repeated kind overwrites the earlier value. An empty
// field or an unknown letter changes nothing.
void ReadLevel(const std::string& field, Levels& levels) {
    if (field.empty()) return;
    const char kind = field[0];
    const std::string value = field.substr(1);
    switch (kind) {
        case 'E': levels.badge = value; return;
        case 'D': levels.department = value; return;
        case 'J': levels.job = value; return;
        case 'W': levels.level4 = value; return;
        case 'T': levels.level5 = value; return;
        default: break;
    }
    // The digit is part of the number here, so the whole field is converted, as hundredths: 1250
    // gives 12.5.
    if (kind >= '0' && kind <= '9') levels.amount = classlib::CStr(classlib::Val(field) / 100.0);
}

// "20" in front of a two-digit year below 70 at the seventh character, else "19".
std::string WithCentury(const std::string& date) {
    // The limit keeps substr in range for a date shorter than six characters. With 05/01/24 the
    // split falls before 24 and gives 05/01/2024.
    const size_t at = std::min<size_t>(6, date.size());
    const double year = classlib::Val(std::string_view(date).substr(at));
    return date.substr(0, at) + (year < 70 ? "20" : "19") + date.substr(at);
}

std::string QuotedLine(const std::array<std::string, 14>& fields) {
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty()) line += ',';
        line += '"';
        line += field;
        line += '"';
    }
    return line;
}

void Report(const std::string& line, const char* stage, int32_t number, const std::string& description,
            int32_t punch) {
    IMainWindow* window = MainWindow::Get();
    // The window may be null; the event is written either way.
    if (window) window->LogLine("{0} Error parsing packet: {1}", {classlib::Now(), line});
    Globals::WriteEventLog(
        std::string("EP=") + stage + ". System error " + std::to_string(number) + " " + description,
        "Punch " + std::to_string(punch) + " not appended (transferred to file BADPUNCH.TXT)");
    if (window) window->ShowError();
}

}  // namespace

WandRecord::Halves WandRecord::HalvesOf(const std::string& key) {
    // PunchType and PunchClass by key 0 to 9: out half, then in half.
    struct Row {
        const char* outType;
        const char* outClass;
        const char* inType;
        const char* inClass;
    };
    static constexpr std::array<Row, 10> kRows{{
        {"", "", "", ""},
        {"", "", "I", "1"},
        {"O", "4", "", ""},
        {"O", "2", "I", "2"},
        {"", "", "BO", "3"},
        {"BI", "2", "", ""},
        {"", "6", "", ""},
        {"O", "3", "LO", "3"},
        {"LI", "2", "I", "2"},
        {"", "9", "", ""},
    }};
    Halves halves;
    // A containment test: a key of several digits inside these texts counts too.
    halves.out = std::string_view("2356789").find(key) != std::string_view::npos;
    halves.in = std::string_view("13478").find(key) != std::string_view::npos;
    // Only a single digit has a row. Key 56 still counts as an out half through the text search,
    // but its type and class stay empty.
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        const Row& row = kRows[key[0] - '0'];
        halves.outType = row.outType;
        halves.outClass = row.outClass;
        halves.inType = row.inType;
        halves.inClass = row.inClass;
    }
    return halves;
}

void WandRecord::ParseOstrel(const std::string& line) {
    ParseOstrel(line, [](const std::string& tcd) { classlib::TextFile::PrintLine(Globals::TcdFileNumber, tcd); });
}

void WandRecord::ParseOstrel(const std::string& line, const std::function<void(const std::string&)>& write) {
    Failure failure;
    if (Read(line, write, failure)) return;
    // The count is read after the failure, so it includes a half whose write threw.
    Report(line, failure, Globals::RecordsInBatch);
    Transfer::AppendBadPunchLine(Kept(line));
}

void WandRecord::Report(const std::string& line, const Failure& failure, int32_t punch) {
    // The qualifier is needed: inside the class, the plain name finds the member, not the
    // namespace function.
    qv::Report(line, failure.stage, failure.number, failure.description, punch);
}

bool WandRecord::Read(const std::string& line, const std::function<void(const std::string&)>& write,
                      Failure& failure) {
    // Declared outside the try block so that the handlers can still name the step that failed.
    struct {
        const char* stage = "Date/Time";
    } state;
    try {
        FieldReader fields(line);
        const int16_t count = classlib::CInt(classlib::Variant(fields.Next()));
        // The count includes the punch itself, so 2 means one level field. A smaller count is
        // accepted as read, with nothing written or reported.
        if (count < 2) return true;
        const std::string date = WithCentury(fields.Next());
        const std::string time = fields.Next().substr(0, 5);
        // The value is dropped, but the call must stay to move the reader on to the serial number.
        fields.Next();
        state.stage = "S/N";
        const std::string serial = fields.Next();
        const std::string last3 = serial.size() > 3 ? serial.substr(serial.size() - 3) : serial;
        // Set before the key and levels are read, so a later failure leaves the new number in
        // place.
        Globals::ClockNumber = classlib::CLng(classlib::Variant(last3));
        state.stage = "Key";
        std::string key = fields.Next();
        if (!key.empty() && key[0] == 'O') key.erase(0, 1);
        state.stage = "Out Class";
        // Going through a number gives the key one spelling, O03 becoming 3, which the text
        // comparisons below rely on. A key that does not convert is reported under this stage.
        key = std::to_string(classlib::CInt(classlib::Variant(key)));
        state.stage = "Levels";
        Levels levels;
        // All levels are read before the first write, so a line cut short in its fields writes no
        // half.
        for (int i = 1; i < count; ++i) ReadLevel(fields.Next(), levels);

        const Halves halves = HalvesOf(key);
        // Both halves carry the same levels, date and time; the flag only chooses the in or out
        // columns, and the amount goes with the out half alone. The count rises first because the
        // new number is part of the line.
        const auto half = [&](const std::string& type, const std::string& cls, bool out) {
            ++Globals::RecordsInBatch;
            write(QuotedLine({std::to_string(Globals::ClockNumber), std::to_string(Globals::RecordsInBatch),
                              levels.badge, levels.department, levels.job, levels.level4, levels.level5, type,
                              out ? "" : date, out ? "" : time, out ? date : "", out ? time : "",
                              out ? levels.amount : "", cls}));
        };
        if (halves.out && !(key == "3" && levels.job == kNoOutJob)) {
            state.stage = "Out Data";
            half(halves.outType, halves.outClass, true);
        }
        state.stage = "In Class";
        // A line that yields no half at all still counts as read.
        if (!halves.in || (key == "3" && levels.job == kNoInJob)) return true;
        state.stage = "In Data";
        half(halves.inType, halves.inClass, false);
        return true;
    } catch (const RuntimeError& error) {
        failure = {state.stage, error.Number(), error.Description()};
    } catch (const std::exception& error) {
        failure = {state.stage, Transfer::ErrorNumber(error), error.what()};
    }
    return false;
}

}  // namespace qv
