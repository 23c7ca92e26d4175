#include "core/MyStatic.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "core/ClockAssignments.h"
#include "core/Globals.h"
#include "core/ParameterOverride.h"
#include "platform/registry/Registry.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

// The opens of one file of a folder, as the kernel reports them. The closes
// are watched too: the kernel merges an event into the same one unread before it.
class OpenCounter {
  public:
    OpenCounter(const std::filesystem::path& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE), 0);
    }
    ~OpenCounter() { close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The opens since the last call.
    int Take() {
        int opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_OPEN) && event->len > 0 && name_ == event->name) ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

  private:
    int fd_;
    std::string name_;
};

// A registry file of its own, and the process-wide information loaded afresh.
class MyStaticTest : public ::testing::Test {
  protected:
    MyStaticTest() {
        if (const char* old = getenv("QVCOMM_REGISTRY")) oldRegistry_ = old;
        setenv("QVCOMM_REGISTRY", folder.File("registry.ini").c_str(), 1);
        MyStatic::ForgetInstallInformation();
        ClockAssignments::Reset();
        log_ = std::exchange(Globals::LogRecordset, nullptr);
    }
    ~MyStaticTest() override {
        Globals::LogRecordset = log_;
        if (oldRegistry_) {
            setenv("QVCOMM_REGISTRY", oldRegistry_->c_str(), 1);
        } else {
            unsetenv("QVCOMM_REGISTRY");
        }
        MyStatic::ForgetInstallInformation();
        ClockAssignments::Reset();
    }

    registry::Registry Registry() const { return registry::Registry(folder.File("registry.ini")); }

    test::WorkingFolder folder;

  private:
    std::optional<std::string> oldRegistry_;
    std::shared_ptr<dao::Recordset> log_;
};

TEST_F(MyStaticTest, AFailedLoadIsReadAgainOnlyOnceTheRegistryFileChanged) {
    Registry().SetString("SOFTWARE\\Other", "Value", "1");
    OpenCounter opens(folder.Path(), "registry.ini");

    // What a ZON packet asks of the installation, with no event log open.
    for (int packet = 0; packet < 100; ++packet) {
        Globals::WriteEventLog("Buffer (Len:10)", "[packet]");
        EXPECT_THROW(ParameterOverride(), std::exception);
        EXPECT_THROW(MyStatic::GetWorkingDirectory(), std::exception);
    }
    EXPECT_EQ(opens.Take(), 1);

    // Installed meanwhile: the next call finds it.
    Registry().CreateKey(InstallInformation::kProductKey);
    Registry().SetString(InstallInformation::InstallDataKey(classlib::Version::Parse("3.0")), "DataDir",
                         folder.Path().string());
    opens.Take();
    EXPECT_EQ(MyStatic::GetWorkingDirectory(), folder.Path().string() + "/");
    EXPECT_GE(opens.Take(), 1);
    for (int packet = 0; packet < 100; ++packet) Globals::WriteEventLog("Buffer (Len:10)", "[packet]");
    EXPECT_EQ(opens.Take(), 0);
}

}  // namespace
}  // namespace qv
