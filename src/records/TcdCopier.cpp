/*
 * Pumps records one at a time from reader to writer, with the optional overrides applied in
 * between and the running count reported afterwards.
 */
#include "records/TcdCopier.h"

#include <limits>

#include "platform/classlib/Exception.h"

namespace qv {

void TcdCopier::Copy() {
    // A missing object fails as the runtime does when one is used.
    if (!reader_) throw classlib::RuntimeError(91);
    while (reader_->Read()) {
        record_ = reader_->Record();
        if (!record_) throw classlib::RuntimeError(91);
        if (overrideService_) {
            overrideService_->OverrideDepartment(*record_);
            overrideService_->OverrideJobNumber(*record_);
        }
        if (!writer_) throw classlib::RuntimeError(91);
        writer_->WriteRecord(*record_);
        if (copyCount_ == std::numeric_limits<int32_t>::max()) throw classlib::RuntimeError(6);
        // Counted only once the write has returned, so a failed write is left out, while a record
        // whose progress report fails is already included.
        ++copyCount_;
        if (updateListener_) updateListener_->UpdateProgress(copyCount_);
    }
}

std::unique_ptr<TcdCopier> NewTcdCopier(std::shared_ptr<ITcdReader> reader,
                                        std::shared_ptr<ITcdWriter> writer) {
    return std::make_unique<TcdCopier>(std::move(reader), std::move(writer));
}

}  // namespace qv
