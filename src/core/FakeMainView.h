#pragma once
// A main view whose operations do nothing: for a worker given no view, and
// for runs that only measure or store.
#include <cstdint>
#include <string>
#include <vector>

#include "core/IMainView.h"

namespace qv {

class FakeMainView : public IMainView {
  public:
    void WriteLine(const std::vector<classlib::Variant>&) override {}
    void WriteText(const std::string&, const std::vector<classlib::Variant>&) override {}
    void SetError() override {}
    void ClearError() override {}
    void UpdateProgress(int32_t) override {}
};

}  // namespace qv
