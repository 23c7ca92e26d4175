/*
 * Keeps one provider pointer for the whole process, null until SetProvider is called; Get throws
 * on null, whereas Provider hands the null back.
 */
#include "platform/sdk/AnvizSdk.h"

#include "platform/classlib/Exception.h"

namespace sdk {

namespace {

IAnvizSdk*& Current() {
    static IAnvizSdk* provider = nullptr;
    return provider;
}

}  // namespace

void AnvizSdk::SetProvider(IAnvizSdk* provider) {
    Current() = provider;
}

IAnvizSdk* AnvizSdk::Provider() {
    return Current();
}

IAnvizSdk& AnvizSdk::Get() {
    if (!Current()) throw classlib::RuntimeError(53, "File not found: tc400.dll");
    return *Current();
}

}  // namespace sdk
