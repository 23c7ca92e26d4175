#pragma once
// Moves every record of a punch source to a punch sink, through the department
// and job overrides when a service is set, reporting the count to a view. The
// copier never closes reader or writer.
#include <cstdint>
#include <memory>

#include "core/IMainView.h"
#include "records/ITcdReader.h"
#include "records/ITcdWriter.h"
#include "records/TcdRecordOverrideService.h"

namespace qv {

class TcdCopier {
  public:
    TcdCopier(std::shared_ptr<ITcdReader> reader, std::shared_ptr<ITcdWriter> writer)
        : reader_(std::move(reader)), writer_(std::move(writer)) {}

    // Copies until the reader is exhausted. Stops at the first failure of
    // reader, service, writer or listener and passes it on; the count then holds
    // the records written. A count past 2147483647 raises RuntimeError 6.
    void Copy();
    // Records copied by all calls of Copy.
    int32_t CopyCount() const { return copyCount_; }

    const std::shared_ptr<TcdRecordOverrideService>& OverrideService() const { return overrideService_; }
    void SetOverrideService(std::shared_ptr<TcdRecordOverrideService> service) {
        overrideService_ = std::move(service);
    }
    // Told the count after every record (UpdateProgress).
    const std::shared_ptr<IMainView>& UpdateListener() const { return updateListener_; }
    void SetUpdateListener(std::shared_ptr<IMainView> listener) { updateListener_ = std::move(listener); }

  private:
    std::shared_ptr<ITcdReader> reader_;
    std::shared_ptr<ITcdWriter> writer_;
    std::shared_ptr<TcdRecordOverrideService> overrideService_;
    int32_t copyCount_ = 0;
    std::shared_ptr<TcdRecord> record_;
    std::shared_ptr<IMainView> updateListener_;
};

std::unique_ptr<TcdCopier> NewTcdCopier(std::shared_ptr<ITcdReader> reader,
                                        std::shared_ptr<ITcdWriter> writer);

}  // namespace qv
