#pragma once
// A main view that shows nothing, for runs that only measure or store.
#include <cstdint>
#include <string>
#include <vector>

#include "core/IMainView.h"

namespace qv::test {

class NullMainView : public IMainView {
  public:
    void WriteLine(const std::vector<classlib::Variant>&) override {}
    void WriteText(const std::string&, const std::vector<classlib::Variant>&) override {}
    void SetError() override {}
    void ClearError() override {}
    void UpdateProgress(int32_t) override {}
};

}  // namespace qv::test
