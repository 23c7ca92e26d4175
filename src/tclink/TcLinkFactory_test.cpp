// The library as the main program sees it: loaded from its file, objects
// made by class identifier, errors caught as class library exceptions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/PersistableException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "tclink/IGetAllNewPunchesCommand.h"
#include "tclink/IReceivedBadLines.h"
#include "tclink/ITcLinkConstructors.h"
#include "tclink/TcLinkIdentifiers.h"
#include "tests/support/SimulatedTcClock.h"

namespace tclink {
namespace {

// Loads the library anew for each test and reaches it only through the factory function and the
// shared interfaces. Objects made from it must be gone before TearDown unloads it.
class TcLinkFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, and not at a
        // later call. RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded
        // afterwards.
        library_ = dlopen(QV_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        create_ = reinterpret_cast<FactoryFunction>(dlsym(library_, kFactorySymbol));
        ASSERT_NE(create_, nullptr);
        constructors_ = Create<ITcLinkConstructors>(kTcLinkConstructorsClassId);
        ASSERT_NE(constructors_, nullptr);
    }
    void TearDown() override {
        // The object's destructor is code inside the library, so it must run before dlclose. Left
        // to the fixture's own destructor, it would run after the unloading.
        constructors_.reset();
        // TearDown also runs when SetUp stopped at a failed assertion, so the handle may still be
        // null.
        if (library_) dlclose(library_);
    }

    template <class Interface>
    std::shared_ptr<Interface> Create(const char* classId) {
        // The shared pointer takes ownership at once, so the object is freed even when the cast
        // below gives null. A null from the factory passes through as null.
        std::shared_ptr<TcLinkObject> object(create_(classId));
        return std::dynamic_pointer_cast<Interface>(object);
    }

    // The clock is declared before the guard that refers to it, so it is destroyed after it.
    classlib::VirtualClock time_;
    classlib::ScopedClock scoped_{time_};
    void* library_ = nullptr;
    FactoryFunction create_ = nullptr;
    std::shared_ptr<ITcLinkConstructors> constructors_;
};

// The count of 23 is asked for first and then fetched in batches of 10, which takes three requests
// for 10 + 10 + 3 punches. The last request still asks for 10. The result must be the same for
// both chunk sizes.
TEST_F(TcLinkFactoryTest, DownloadsTwentyThreePunchesInClockOrder) {
    for (size_t chunk : {size_t{1}, size_t{0}}) {
        auto clock = std::make_shared<qv::test::SimulatedTcClock>();
        clock->AddPunches(23);
        clock->chunkSize = chunk;
        TCPunchList punches;
        {
            // The inner block ends the manager's life while the clock lives on, so the closing of
            // the link can be checked afterwards.
            auto manager = constructors_->NewTcLinkManager(clock);
            punches = manager->GetAllNewPunches();
            EXPECT_TRUE(clock->IsConnected());
        }
        EXPECT_FALSE(clock->IsConnected()) << "closed again at release";
        EXPECT_EQ(clock->Connects(), 1);
        const std::vector<std::string> expected{"(1,kqnewcount)", "(1,kqnewdata,10)", "(1,kqnewdata,10)",
                                                "(1,kqnewdata,10)"};
        EXPECT_EQ(clock->Requests(), expected);
        ASSERT_EQ(punches.size(), 23u);
        for (size_t i = 0; i < punches.size(); ++i) {
            EXPECT_EQ(punches[i]->BadgeID(), static_cast<int32_t>(i + 1));
            // The index serves as the minute, 0 to 22, so a punch out of order or read twice shows
            // in both badge and time.
            EXPECT_EQ(punches[i]->TimeStamp(), classlib::DateTimeSerial(2009, 3, 1, 8, static_cast<int>(i), 0));
            EXPECT_EQ(punches[i]->PunchType(), static_cast<int32_t>(i % 2));
        }
    }

    auto open = std::make_shared<qv::test::SimulatedTcClock>();
    open->Connect();
    // The temporary manager is released at the end of this statement, before the checks below.
    constructors_->NewTcLinkManager(open)->GetAllNewPunches();
    EXPECT_TRUE(open->IsConnected()) << "an open link stays open";
    EXPECT_EQ(open->Disconnects(), 0);
}

TEST_F(TcLinkFactoryTest, ARefusedDateIsAClassLibraryExceptionThatSurvivesSaving) {
    auto clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->refuse = {"setdate"};
    // The bag is declared outside the try block because it must outlive the exception, which is
    // gone once its handler ends.
    qv::PropertyBag bag;
    try {
        constructors_->NewTcLinkManager(clock)->SetDateTime(classlib::DateTimeSerial(2009, 3, 5, 14, 7, 9));
        FAIL() << "no error";
    } catch (const classlib::Exception& e) {
        EXPECT_EQ(e.Message(), "An error communicating with an Anviz TC clock occurred.");
        // The result code has its top bit set and is negative as a signed number, so it is
        // compared as unsigned.
        EXPECT_EQ(static_cast<uint32_t>(e.HResult()), 0x80053880u);
        EXPECT_EQ(e.InnerException(), nullptr);
        auto* persistable = dynamic_cast<const qv::PersistableException*>(&e);
        ASSERT_NE(persistable, nullptr);
        persistable->WriteProperties(bag);
    }
    // The refused date ends SetDateTime: no settime request follows.
    EXPECT_EQ(clock->Requests(), std::vector<std::string>{"(1,setdate,09,3,5)"});

    auto restored = Create<qv::PersistableException>(kTcLinkExceptionClassId);
    ASSERT_NE(restored, nullptr);
    // A new exception already has the expected message and source, so the result code is cleared
    // to show that ReadProperties really brings it back.
    restored->SetHResult(0);
    restored->ReadProperties(bag);
    EXPECT_EQ(restored->Message(), "An error communicating with an Anviz TC clock occurred.");
    EXPECT_EQ(static_cast<uint32_t>(restored->HResult()), 0x80053880u);
    EXPECT_EQ(restored->Source(), "TcLink");
}

// With the constructors object that SetUp creates, this list covers all the entries of kClasses; a
// class added there needs its identifier here too.
TEST_F(TcLinkFactoryTest, EveryCreatableClassAndNothingElse) {
    for (const char* id : {kGetSystemInfoCommandClassId, kDeleteAllStaffCommandClassId, kSaveInfoCommandClassId,
                           kSystemInfoClassId, kCommCloseCommandClassId, kTCPunchClassId, kPacketBufferClassId,
                           kAnvizUtilsClassId, kTcLinkExceptionClassId, kGetNewPunchesCommandClassId,
                           kGetNewPunchCountCommandClassId, kGetAllNewPunchesCommandClassId,
                           kSystemInitCommandClassId, kSetMatchPrecisionClassId, kSetAutomaticDormancyCommandClassId,
                           kGetDatabaseInfoCommandClassId, kDatabaseInfoClassId, kParameterInfoClassId,
                           kGetTerminalParametersCommandClassId, kTemplateInfoClassId}) {
        EXPECT_NE(Create<TcLinkObject>(id), nullptr) << id;
    }
    EXPECT_NE(Create<ITCPunch>(kTCPunchClassId), nullptr);
    EXPECT_NE(Create<IGetAllNewPunchesCommand>(kGetAllNewPunchesCommandClassId), nullptr);
    // Handed out through one interface, the object must still be reachable through its other one
    // by a dynamic cast.
    EXPECT_NE(std::dynamic_pointer_cast<IReceivedBadLines>(
                  Create<IGetAllNewPunchesCommand>(kGetAllNewPunchesCommandClassId)),
              nullptr);
    EXPECT_EQ(create_(kITCConnectionId), nullptr) << "the caller implements the connection";
    EXPECT_EQ(create_(kITcLinkManagerId), nullptr) << "made only by the constructors";
    EXPECT_EQ(create_(nullptr), nullptr);
}

}  // namespace
}  // namespace tclink
