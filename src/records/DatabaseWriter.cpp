#include "records/DatabaseWriter.h"

#include <functional>
#include <string>
#include <vector>

#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/TcdDbWriter.h"

namespace qv {

namespace {

using classlib::Variant;

// The error's number and text as the event log shows them.
std::string ErrorText(const std::exception& error) {
    int32_t number = 0;
    if (const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&error)) {
        number = runtime->Number();
    } else if (const auto* exception = dynamic_cast<const classlib::Exception*>(&error)) {
        number = exception->HResult();
    }
    return std::to_string(number) + " " + error.what();
}

// The program's stop (SIGTERM, the close) or End.
bool Stopping() {
    return SessionState::mUnloading || SessionState::mStopSession;
}

}  // namespace

DatabaseWriter::DatabaseWriter() = default;

DatabaseWriter::DatabaseWriter(std::shared_ptr<dao::Database> companyDatabase)
    : companyDatabase_(std::move(companyDatabase)) {}

DatabaseWriter::~DatabaseWriter() = default;

DatabaseWriter::DatabaseWriter(const DatabaseWriter& other) : companyDatabase_(other.companyDatabase_) {}

DatabaseWriter& DatabaseWriter::operator=(const DatabaseWriter& other) {
    if (this != &other) {
        companyDatabase_ = other.companyDatabase_;
        writer_.reset();
        writerDatabase_.reset();
    }
    return *this;
}

bool DatabaseWriter::WriteTcd(const TcdRecord& record, const std::shared_ptr<dao::Database>& database) {
    bool inTransaction = false;
    bool committed = false;

    const std::vector<std::function<void()>> steps = {
        [&] {
            if (!database) throw classlib::RuntimeError(91);
            database->BeginTrans();
            inTransaction = true;
        },
        [&] {
            if (!writer_ || writerDatabase_ != database) {
                writer_.reset();
                writer_ = NewTcdDbWriter(database);
                writerDatabase_ = database;
            }
            try {
                writer_->WriteRecord(record);
            } catch (const std::exception&) {
                // A retry starts from a fresh record set, not a half-added row.
                writer_.reset();
                throw;
            }
        },
        [&] {
            database->CommitTrans();
            inTransaction = false;
            committed = true;
        },
        // A stamp that already holds today is left alone: the same value
        // written again would cost a durable commit per punch.
        [&] {
            database->Execute("UPDATE CompanyInfoT SET [Clock Table Updated] = ? WHERE [Clock Table Updated] IS NOT ?",
                              {Variant(classlib::Date()), Variant(classlib::Date())});
        },
        [&] {
            auto company = companyDatabase_ ? companyDatabase_
                                            : dao::Database::Open(CompanyFactory::Instance().DatabaseName());
            company->Execute(
                "UPDATE COMPANY SET [Clock Table Updated] = ? WHERE [Clock Name] = ? AND [Clock Table Updated] IS NOT ?",
                {Variant(classlib::Date()), Variant(Globals::CompanyClockName), Variant(classlib::Date())});
            if (!companyDatabase_) company->Close();
        },
    };

    int retries = 0;
    for (size_t step = 0; step < steps.size();) {
        try {
            steps[step]();
            ++step;
        } catch (const std::exception& error) {
            // A stop ends the wait and the tries: the punch stays where it came from.
            if (retries < kRetries && !Stopping()) {
                events::Rest(Stopping, kRetryWait);
                ++retries;
                if (!Stopping()) continue;
            }
            writer_.reset();
            writerDatabase_.reset();
            // Only our own transaction is rolled back: after the commit the
            // punch row stays, and a caller's transaction is not ours to end.
            if (inTransaction) {
                try {
                    database->Rollback();
                } catch (const std::exception&) {
                    // The database went away; its transaction went with it.
                }
            }
            if (IMainWindow* window = MainWindow::Get()) window->ShowError();
            if (committed) {
                // The punch row is stored; only the date stamps failed. Saying
                // "not stored" would make a terminal send the punch again.
                Globals::WriteEventLog("System error " + ErrorText(error), "Clock table date not stamped");
                return true;
            }
            Globals::WriteEventLog("System error " + ErrorText(error), "Punch not appended");
            return false;
        }
    }
    return true;
}

}  // namespace qv
