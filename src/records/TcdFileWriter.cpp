#include "records/TcdFileWriter.h"

#include "core/StepErrors.h"
#include "platform/classlib/TextFile.h"

namespace qv {

using classlib::TextFile;

TcdFileWriter::~TcdFileWriter() {
    try {
        CloseWriter();
    } catch (...) {
        // Someone closed our file number already; nothing is left to release.
    }
}

void TcdFileWriter::WriteRecord(const TcdRecord& record) {
    std::string line;
    record.AppendTcdString(line, 1);
    TextFile::PrintLine(fileNumber_, line);
}

void TcdFileWriter::WriteRecords(const std::vector<TcdRecord>& records) {
    // One write, flushed at once, and cut back when it fails: no line of the
    // punch stays without the others, as with two writes.
    std::string lines;
    for (const TcdRecord& record : records) {
        record.AppendTcdString(lines, 1);
        lines += "\r\n";
    }
    if (lines.empty()) return;
    const int64_t length = TextFile::Lof(fileNumber_);
    try {
        TextFile::Print(fileNumber_, lines);
    } catch (const std::exception&) {
        // A full disk takes part of a write: what it took is cut off again.
        try {
            if (length >= 0) TextFile::Truncate(fileNumber_, length);
        } catch (const std::exception& error) {
            StepErrors::Trace("Punch file cut back", error);
        }
        throw;
    }
}

void TcdFileWriter::CloseWriter() {
    if (fileNumber_ == 0 || !ownsFile_) return;
    const int32_t number = fileNumber_;
    fileNumber_ = 0;
    try {
        TextFile::SyncToDisk(number);
    } catch (...) {
        TextFile::Close(number);
        throw;
    }
    TextFile::Close(number);
}

void TcdFileWriter::SyncToDisk() {
    if (fileNumber_ == 0) return;
    TextFile::SyncToDisk(fileNumber_);
}

std::unique_ptr<TcdFileWriter> NewTcdFileWriter(const std::filesystem::path& path, bool append) {
    const int number = TextFile::FreeFile();
    TextFile::Open(path, append ? classlib::OpenMode::Append : classlib::OpenMode::Output, number);
    return std::make_unique<TcdFileWriter>(number, true);
}

std::unique_ptr<TcdFileWriter> NewTcdFileWriter(int32_t fileNumber) {
    return std::make_unique<TcdFileWriter>(fileNumber, false);
}

}  // namespace qv
