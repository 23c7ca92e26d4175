// Reads outside bytes both as an ATS punch record and as a HandPunch data-log
// record, as the host-mode imports do before they write anything. Bad input
// must end in one of the class library's errors, never in a crash.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/classlib/Exception.h"
#include "records/TransferAts.h"
#include "records/TransferHandPunch.h"

namespace {

void AtsRecord(const std::string& text) {
    qv::Transfer::AtsRecord record;
    qv::Transfer::AtsPunch punch;
    try {
        record = qv::Transfer::ParseAtsRecord(text);
        punch = qv::Transfer::AtsPunchFor(record);
    } catch (const classlib::Exception&) {
        return;
    }
    if (record.punchCode.size() > 1 || punch.lines.size() > 2) std::abort();
    for (const auto& line : punch.lines) {
        try {
            const std::string built =
                qv::Transfer::BuildTcdLine(record.clockNumber, record.badge, line.punchType, record.timestamp,
                                           line.withDepartmentAndJob ? record.department : "",
                                           line.withDepartmentAndJob ? record.job : "");
            if (built.empty() || built.front() != '"' || built.back() != '"') std::abort();
        } catch (const classlib::Exception&) {
        }
    }
}

void HandPunchRecord(const std::string& text) {
    std::optional<qv::Transfer::HandPunchRecord> record;
    try {
        record = qv::Transfer::DecodeHandPunchRecord(text);
    } catch (const classlib::RuntimeError& error) {
        // A short record or a date out of range (5), a badge beyond 32 bits (6).
        if (error.Number() == 5 || error.Number() == 6) return;
        std::abort();
    }
    if (!record) return;
    if (record->keyText.empty() || record->keyText.size() > 2 || record->badge < 0 || record->tracking < 0) {
        std::abort();
    }
    const int fields = !record->department.empty() + !record->job.empty() + !record->amount.empty();
    if (fields != (record->tracking != 0 ? 1 : 0)) std::abort();
    qv::Transfer::HandPunchKeyFor(record->keyText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AtsRecord(text);
    HandPunchRecord(text);
    return 0;
}
