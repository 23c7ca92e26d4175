/*
 * Parses comma-separated punch lines into records. Read asks NextRecordLine whether another record
 * begins, then calls ReadField once per field and builds the record from the texts. Both helpers
 * share line_, pos_ and linePending_, which say where the next field starts. This lets a record
 * span several lines, or a line hold the end of one record and the start of the next.
 */
#include "records/TcdFileReader.h"

#include <array>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"

namespace qv {

namespace {

using classlib::TextFile;
using classlib::Variant;

constexpr size_t kFieldCount = 14;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int32_t WholeNumber(const std::string& text) {
    // Val takes the leading number and gives 0 for text without one, so an empty field reads as 0;
    // CLng then enforces the 32-bit range.
    return classlib::CLng(Variant(classlib::Val(text)));
}

}  // namespace

TcdFileReader::~TcdFileReader() {
    try {
        CloseReader();
    } catch (...) {
        // The number was closed behind our back; nothing is left to release.
    }
}

void TcdFileReader::CloseReader() {
    linePending_ = false;
    if (fileNumber_ == 0) return;
    const int32_t number = fileNumber_;
    // Cleared before the close, so if Close throws, the reader already counts as closed and the
    // destructor does not try again.
    fileNumber_ = 0;
    TextFile::Close(number);
}

// Blank lines between records are passed over, so a stray empty line does not
// shift every field of the records after it.
bool TcdFileReader::NextRecordLine() {
    // The rest of a line already begun belongs to the next record and must be used up before
    // another line is read.
    if (linePending_) return true;
    while (!TextFile::Eof(fileNumber_)) {
        line_ = TextFile::LineInput(fileNumber_);
        pos_ = 0;
        if (line_.find_first_not_of(" \t") != std::string::npos) {
            linePending_ = true;
            return true;
        }
    }
    return false;
}

std::string TcdFileReader::ReadField() {
    if (!linePending_) {
        // Reached only inside a record, because Read has already made sure of a line for the first
        // field.
        if (TextFile::Eof(fileNumber_)) throw classlib::RuntimeError(62);
        line_ = TextFile::LineInput(fileNumber_);
        pos_ = 0;
        linePending_ = true;
    }
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
    std::string value;
    if (pos_ < line_.size() && line_[pos_] == '"') {
        // A quote left open ends at the line end.
        const size_t close = line_.find('"', pos_ + 1);
        const size_t end = close == std::string::npos ? line_.size() : close;
        value = line_.substr(pos_ + 1, end - pos_ - 1);
        // Text between the closing quote and the next comma is skipped: from "a,b" x,7 with the
        // quotes in place come the fields a,b and 7.
        pos_ = close == std::string::npos ? line_.size() : line_.find(',', close + 1);
    } else {
        const size_t comma = line_.find(',', pos_);
        value = line_.substr(pos_, comma == std::string::npos ? std::string::npos : comma - pos_);
        pos_ = comma;
    }
    // A comma as the last character leaves the line pending with pos_ at its end, so "7," yields 7
    // and then an empty field.
    if (pos_ == std::string::npos || pos_ >= line_.size())
        linePending_ = false;
    else
        ++pos_;  // the comma
    return value;
}

bool TcdFileReader::Read() {
    if (!NextRecordLine()) {
        record_.reset();
        return false;
    }
    std::array<std::string, kFieldCount> f;
    // The fields are read in a loop first, because the evaluation order of function arguments is
    // unspecified and calls to ReadField there could mix them up.
    for (std::string& field : f) field = ReadField();
    // Each record is a new object, so one handed out earlier stays as it was, and record_ changes
    // only after the conversion has succeeded.
    record_ = std::make_shared<TcdRecord>(
        NewTcdRecord(f[0], WholeNumber(f[1]), WholeNumber(f[2]), Variant(f[3]), f[4], f[5], f[6], f[7],
                     Variant(f[8]), Variant(f[9]), Variant(f[10]), Variant(f[11]), Variant(f[12]), f[13]));
    return true;
}

std::unique_ptr<TcdFileReader> NewTcdFileReader(const std::filesystem::path& path) {
    const int number = TextFile::FreeFile();
    // If opening fails, no reader exists yet; after it, the reader takes over the number and
    // closes it.
    TextFile::Open(path, classlib::OpenMode::Input, number);
    return std::make_unique<TcdFileReader>(number);
}

}  // namespace qv
