/*
 * Keeps open files in one process-wide table, from which each operation fetches its entry by
 * number and checks the mode before touching it. Input files are loaded into memory at Open and
 * parsed by moving a position through that text; the other modes work on a stream that is flushed
 * after each write. Write and Input are counterparts: the first turns Variants into a
 * comma-separated line, the second reads one field at a time and restores the kind. Failures
 * surface as numbered runtime errors, apart from Truncate's IOException.
 */
#include "platform/classlib/TextFile.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "platform/classlib/Convert.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {

namespace {

// Open accepts numbers up to 511, but FreeFile hands out none above 255, so the higher ones must
// be chosen by the caller.
constexpr int kMaxFileNumber = 511;
constexpr int kMaxFreeFile = 255;

// Input files use data and pos and leave the stream closed. Binary files use stream and pos, where
// pos is the offset of the next Put or Get. Output and append files leave pos at 0.
struct OpenFile {
    OpenMode mode;
    std::filesystem::path path;
    std::fstream stream;  // output, append and binary files
    std::string data;     // input files are read whole
    size_t pos = 0;
};

std::map<int, std::unique_ptr<OpenFile>>& Table() {
    static std::map<int, std::unique_ptr<OpenFile>> table;
    return table;
}

// The reference stays valid while other files are opened or closed, since the table holds
// pointers; closing this number ends it.
OpenFile& Find(int number) {
    auto it = Table().find(number);
    if (it == Table().end()) throw RuntimeError(52);
    return *it->second;
}

// Lets binary files through as well; a caller that can't work with them has to test for that
// itself, as Truncate does.
OpenFile& Writable(int number) {
    OpenFile& f = Find(number);
    if (f.mode == OpenMode::Input) throw RuntimeError(54);
    return f;
}

OpenFile& Readable(int number) {
    OpenFile& f = Find(number);
    if (f.mode != OpenMode::Input) throw RuntimeError(54);
    return f;
}

void WriteBytes(OpenFile& f, std::string_view bytes) {
    f.stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed at once, so that the text survives a crash and other readers see it.
    f.stream.flush();
    // The stream remembers a failure, so later writes raise 57 too until its state is cleared or
    // it is opened again.
    if (!f.stream) throw RuntimeError(57);
}

// Leaves out a zero date part (30 December 1899) and a midnight time, but never both: the value 0
// becomes #00:00:00#, and 5 March 2009 at midnight becomes #2009-03-05#.
std::string DateField(OleDate d) {
    char buf[48];
    std::string text;
    if (DateValue(d).value != 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", Year(d), Month(d), Day(d));
        text = buf;
    }
    if (TimeValue(d).value != 0 || text.empty()) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", Hour(d), Minute(d), Second(d));
        text += (text.empty() ? "" : " ") + std::string(buf);
    }
    return "#" + text + "#";
}

// Tries the marked constants first, then dates, then numbers; what fits none of them stays text,
// even when it begins with #.
Variant BareField(const std::string& text) {
    if (text.empty()) return Variant();
    if (text == "#TRUE#") return Variant(true);
    if (text == "#FALSE#") return Variant(false);
    if (text == "#NULL#") return Variant::Null();
    if (text.size() > 2 && text.front() == '#' && text.back() == '#') {
        const std::string inner = text.substr(1, text.size() - 2);
        int y, m, d, h = 0, n = 0, s = 0;
        // Three matches are enough, because a date without a time leaves h, n and s at 0.
        // "08:30:00" stops after one match here and falls to the time pattern below.
        if (std::sscanf(inner.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &h, &n, &s) >= 3)
            return Variant(DateTimeSerial(y, m, d, h, n, s));
        if (std::sscanf(inner.c_str(), "%d:%d:%d", &h, &n, &s) == 3) return Variant(TimeSerial(h, n, s));
    }
    double v;
    if (TryParseNumber(text, v)) {
        // Whole numbers within the limit become Long, so 12 and 12.0 both give 12; the limit keeps
        // the cast in range. Others, such as 12.5 or 3000000000, stay Double.
        if (v == std::trunc(v) && std::fabs(v) <= 2147483647.0) return Variant(static_cast<int32_t>(v));
        return Variant(v);
    }
    return Variant(text);
}

// Consumes a line end at f.pos: CR LF, LF or CR.
void SkipLineEnd(OpenFile& f) {
    if (f.pos < f.data.size() && f.data[f.pos] == '\r') ++f.pos;
    if (f.pos < f.data.size() && f.data[f.pos] == '\n') ++f.pos;
}

}  // namespace

// Reserves nothing: until Open is called with the number, a second call returns the same one.
// Numbers given up by Close are found again.
int TextFile::FreeFile() {
    for (int n = 1; n <= kMaxFreeFile; ++n)
        if (!Table().count(n)) return n;
    throw RuntimeError(67);
}

void TextFile::Open(const std::filesystem::path& path, OpenMode mode, int number) {
    if (number < 1 || number > kMaxFileNumber) throw RuntimeError(52);
    if (Table().count(number)) throw RuntimeError(55);
    // The entry is prepared outside the table and added as the last step, so a failed open leaves
    // the number free.
    auto f = std::make_unique<OpenFile>();
    f->mode = mode;
    f->path = path;
    std::error_code ec;
    if (mode == OpenMode::Input) {
        // Something other than a file under that name (a folder) is an access error, as on Windows.
        if (!std::filesystem::is_regular_file(path, ec))
            throw RuntimeError(std::filesystem::exists(path, ec) ? 75 : 53);
        std::ifstream in(path, std::ios::binary);
        if (!in) throw RuntimeError(75);
        // Later changes to the file on disk are not seen through this number; Eof and Lof answer
        // from this copy.
        f->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // Opening for both reading and writing doesn't create a file, so a missing one is made
        // empty first.
        if (mode == OpenMode::Binary && !std::filesystem::exists(path, ec))
            std::ofstream(path, std::ios::binary);
        std::ios::openmode how = std::ios::binary | std::ios::out;
        if (mode == OpenMode::Append)
            how |= std::ios::app;
        else if (mode == OpenMode::Output)
            how |= std::ios::trunc;
        else
            how |= std::ios::in;
        f->stream.open(path, how);
        if (!f->stream) {
            const auto parent = path.parent_path();
            // 76 is kept for a named parent that is no directory; a bare file name has an empty
            // parent and gives 75.
            throw RuntimeError(!parent.empty() && !std::filesystem::is_directory(parent, ec) ? 76 : 75);
        }
    }
    Table()[number] = std::move(f);
}

void TextFile::Close(int number) {
    // Erasing the entry destroys its stream, which closes the file.
    if (!Table().erase(number)) throw RuntimeError(52);
}

void TextFile::CloseAll() {
    Table().clear();
}

bool TextFile::IsOpen(int number) {
    return Table().count(number) != 0;
}

void TextFile::SyncToDisk(int number) {
    OpenFile& f = Writable(number);
    // The sync goes by path, so the bytes must have left the stream's own buffer first.
    f.stream.flush();
    classlib::SyncToDisk(f.path);
}

void TextFile::Truncate(int number, int64_t length) {
    OpenFile& f = Writable(number);
    if (f.mode == OpenMode::Binary) throw RuntimeError(54);
    // Closed first: bytes a failed write left in the buffer must not land after the cut.
    f.stream.close();
    std::error_code ec;
    std::filesystem::resize_file(f.path, static_cast<std::uintmax_t>(length), ec);
    // Reopened even if the cut failed, so that the number stays usable; the error is thrown
    // afterwards. An output file is opened with in, not trunc, which would empty it, and therefore
    // needs the seek to the end.
    f.stream.open(f.path, std::ios::binary | std::ios::out | (f.mode == OpenMode::Append ? std::ios::app : std::ios::in));
    f.stream.seekp(0, std::ios::end);
    if (ec) throw IOException("Could not cut " + f.path.string() + " back to " + std::to_string(length) + " bytes: " + ec.message());
    if (!f.stream) throw IOException("Could not open " + f.path.string() + " again after cutting it back.");
}

void TextFile::Print(int number, std::string_view text) {
    WriteBytes(Writable(number), text);
}

void TextFile::PrintLine(int number, std::string_view text) {
    WriteBytes(Writable(number), std::string(text) + "\r\n");
}

std::string TextFile::WriteLine(const std::vector<Variant>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        const Variant& v = fields[i];
        switch (v.kind()) {
            // An Empty adds nothing between its commas: 1, Empty, 2 gives 1,,2, which Input reads
            // back as Empty.
            case Variant::Kind::Empty:
                break;
            case Variant::Kind::Null:
                line += "#NULL#";
                break;
            case Variant::Kind::Boolean:
                line += v.AsBool() ? "#TRUE#" : "#FALSE#";
                break;
            case Variant::Kind::String:
                line += "\"" + v.AsString() + "\"";
                break;
            case Variant::Kind::Date:
                line += DateField(v.AsDate());
                break;
            default:
                line += CStr(v);
        }
    }
    return line;
}

void TextFile::Write(int number, const std::vector<Variant>& fields) {
    PrintLine(number, WriteLine(fields));
}

Variant TextFile::Input(int number) {
    OpenFile& f = Readable(number);
    const std::string& d = f.data;
    while (f.pos < d.size() && (d[f.pos] == ' ' || d[f.pos] == '\t')) ++f.pos;
    if (f.pos >= d.size()) throw RuntimeError(62);
    Variant value;
    if (d[f.pos] == '"') {
        const size_t end = d.find('"', f.pos + 1);
        // Without a closing quote the text runs to the end of the file. Commas and line ends
        // inside the quotes belong to the text.
        const size_t stop = end == std::string::npos ? d.size() : end;
        value = Variant(d.substr(f.pos + 1, stop - f.pos - 1));
        f.pos = end == std::string::npos ? d.size() : end + 1;
        while (f.pos < d.size() && (d[f.pos] == ' ' || d[f.pos] == '\t')) ++f.pos;
    } else {
        const size_t end = d.find_first_of(",\r\n", f.pos);
        std::string text = d.substr(f.pos, (end == std::string::npos ? d.size() : end) - f.pos);
        // For an empty field the search gives npos, and npos + 1 wraps to 0, so the erase is still
        // valid.
        text.erase(text.find_last_not_of(" \t") + 1);
        value = BareField(text);
        f.pos = end == std::string::npos ? d.size() : end;
    }
    // Takes exactly one separator, so the next call starts at the next field, be it on this line
    // or the following one.
    if (f.pos < d.size() && d[f.pos] == ',')
        ++f.pos;
    else
        SkipLineEnd(f);
    return value;
}

std::string TextFile::LineInput(int number) {
    OpenFile& f = Readable(number);
    // A file ending in CR LF yields no extra empty line, since the position is then already at the
    // end.
    if (f.pos >= f.data.size()) throw RuntimeError(62);
    const size_t end = f.data.find_first_of("\r\n", f.pos);
    const size_t stop = end == std::string::npos ? f.data.size() : end;
    std::string line = f.data.substr(f.pos, stop - f.pos);
    f.pos = stop;
    SkipLineEnd(f);
    return line;
}

bool TextFile::Eof(int number) {
    OpenFile& f = Find(number);
    if (f.mode == OpenMode::Input) return f.pos >= f.data.size();
    if (f.mode == OpenMode::Binary) return static_cast<int64_t>(f.pos) >= Lof(number);
    return true;
}

int64_t TextFile::Lof(int number) {
    OpenFile& f = Find(number);
    if (f.mode == OpenMode::Input) return static_cast<int64_t>(f.data.size());
    // Moves the stream to its end. Put and Get seek to pos before they work, and output and append
    // files write at the end anyway.
    f.stream.seekg(0, std::ios::end);
    return static_cast<int64_t>(f.stream.tellg());
}

void TextFile::Put(int number, std::string_view bytes) {
    OpenFile& f = Find(number);
    if (f.mode != OpenMode::Binary) throw RuntimeError(54);
    f.stream.seekp(static_cast<std::streamoff>(f.pos));
    WriteBytes(f, bytes);
    // Reached only after a successful write, so a failed Put leaves the position where it was.
    f.pos += bytes.size();
}

std::string TextFile::Get(int number, size_t count) {
    OpenFile& f = Find(number);
    if (f.mode != OpenMode::Binary) throw RuntimeError(54);
    f.stream.clear();
    f.stream.seekg(static_cast<std::streamoff>(f.pos));
    std::string bytes(count, '\0');
    f.stream.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(f.stream.gcount()));
    // A short read sets the end and fail flags, which would make the next seek or write fail.
    // Asking for 10 bytes of a 3-byte file returns 3 and moves pos by 3.
    f.stream.clear();
    f.pos += bytes.size();
    return bytes;
}

}  // namespace classlib
