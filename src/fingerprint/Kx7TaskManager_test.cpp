// The clock task queue: queuing by clock id, grouping and order, and a run
// that deletes only the rows it loaded.
#include "fingerprint/Kx7TaskManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/Kx7Installation_test.h"
#include "platform/events/Timer.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs the manager against a simulated clock device and real database files in a working folder.
// Tests queue rows, call ProcessCommands on the clock, then compare the remaining rows, the event
// log and the device's users.
class Kx7TaskManagerTest : public ::testing::Test {
  protected:
    // Debug logging is switched on first because some tests read the debug log. The calls made by
    // connecting are cleared so that a test starts with an empty record.
    Kx7TaskManagerTest() {
        fp.install.SetDebugLogging(true);
        device = fp.Device().Device();
        clock = fp.Clock();
        EXPECT_TRUE(clock->Connect());
        fp.Zk().ClearCalls();
    }
    void PollRow(int32_t id, const std::string& address) {
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id}, {"LocationName", "Clock"}, {"LocationPhone", address}});
    }
    // Inserts the row directly, not through the manager, so a test can also queue unknown codes,
    // null badges and rows of other clocks. The default id is that of the connected clock.
    void Queue(int32_t task, const Variant& badge, const std::string& clockId = "3_10.0.0.5") {
        test::WorkingFolder::Insert(fp.clockDatabase, "ClockTasks",
                                    {{"Task", task}, {"ClockID", clockId}, {"BadgeID", badge}});
    }
    void AddTemplate(int32_t badge, int32_t finger, const std::string& text) {
        test::WorkingFolder::Insert(fp.clockDatabase, "Templates",
                                    {{"BadgeId", badge}, {"FingerIndex", finger}, {"Template", text},
                                     {"Pass", ""}, {"Privilege", 0}});
    }
    std::vector<std::string> Tasks() { return fp.Tasks(); }
    // The task lines of the event log.
    std::vector<std::string> TaskLog() {
        // Keeps only the part after the first "| ", so the expected lines need no event name.
        std::vector<std::string> rows;
        for (const std::string& row : fp.LogRows())
            if (row.starts_with("DOOR - Process Task")) rows.push_back(row.substr(row.find("| ") + 2));
        return rows;
    }

    test::Kx7Installation fp;
    std::shared_ptr<sdk::SimulatedZkemDevice> device;
    std::unique_ptr<Kx7Clock> clock;
    Kx7TaskManager manager;
};

TEST_F(Kx7TaskManagerTest, QueuesByClockIdWithTheValuesBound) {
    // The quote and parenthesis would change the statement if the id were put into the SQL text.
    // Bound as a value, it is stored as it stands, and deleting by it leaves the other clock's row
    // alone.
    const std::string quoted = "4_10.0.0.6\") OR (1=1";
    manager.CreateAddAllEmployees(quoted);
    manager.CreateAddAllEmployees("3_10.0.0.5");
    EXPECT_THAT(Tasks(), ElementsAre("0 " + quoted + " -", "0 3_10.0.0.5 -"));
    manager.DeleteAllTasks(quoted);
    EXPECT_THAT(Tasks(), ElementsAre("0 3_10.0.0.5 -"));
}

TEST_F(Kx7TaskManagerTest, AddEmployeeGoesToEveryOtherPollListClockOnce) {
    PollRow(3, "192.168.0.20");
    PollRow(4, "192.168.0.21");
    // The same clock is polled twice, yet the grouped query yields its id once, so it gets a
    // single task.
    PollRow(4, "192.168.0.21");
    PollRow(5, "10.0.0.7\"");
    manager.CreateAddEmployee(42, "3_192.168.0.20");
    EXPECT_THAT(Tasks(), ElementsAre("1 4_192.168.0.21 42", "1 5_10.0.0.7\" 42"));
    // A removal has no excluded clock, so it also reaches location 3, which the add above left
    // out.
    manager.CreateRemoveEmployee(9);
    EXPECT_THAT(Tasks(), testing::Contains("2 3_192.168.0.20 9"));
}

TEST_F(Kx7TaskManagerTest, EqualTasksRunOnceInTheOrderTheFirstWasQueued) {
    AddTemplate(5, 0, "T5");
    AddTemplate(9, 0, "T9");
    // Badge 9 is an active employee with a template, so "Load All Users" covers it. It ends up off
    // the clock only if the removal runs after the load, as queued.
    test::WorkingFolder::Insert(fp.clockDatabase, "Employee Table", {{"Card ID", 9}, {"Name", "Nine"}, {"Active", -1}});
    device->users[9].badge = 9;
    Queue(1, 5);
    Queue(1, 5);
    Queue(0, Variant::Null());
    Queue(2, 9);
    // Code 7 does nothing and logs no task line, but it is loaded, counted and deleted like the
    // others. That makes four tasks: 1 for badge 5, 0, 2 for badge 9, and 7.
    Queue(7, Variant::Null());
    Queue(1, 5, "other clock");
    clock->ProcessCommands();
    EXPECT_THAT(TaskLog(), ElementsAre("Task: Add User, Clock ID: 3_10.0.0.5, User ID: 5",
                                       "Task: Load All Users, Clock ID: 3_10.0.0.5",
                                       "Task: Remove User, Clock ID: 3_10.0.0.5, User ID: 9"));
    EXPECT_THAT(Tasks(), ElementsAre("1 other clock 5"));
    EXPECT_EQ(device->users.count(5), 1u);
    EXPECT_EQ(device->users.count(9), 0u);
    const std::string debug = fp.DebugLogs();
    EXPECT_THAT(debug, testing::HasSubstr("Processing Tasks ClockId: 3_10.0.0.5"));
    EXPECT_THAT(debug, testing::HasSubstr("Tasks Loaded TaskCount: 4"));
}

TEST_F(Kx7TaskManagerTest, ATaskQueuedWhileTheTasksRunWaitsForTheNextVisit) {
    AddTemplate(5, 0, "T5");
    Queue(1, 5);
    // Queued from a window event during the run.
    events::Timer::SingleShot(1, [&] { manager.CreateAddAllEmployees("3_10.0.0.5"); });
    // The row added during this run has an ID above the highest one loaded, so the delete passes
    // over it and the second visit runs it.
    clock->ProcessCommands();
    EXPECT_THAT(Tasks(), ElementsAre("0 3_10.0.0.5 -"));
    clock->ProcessCommands();
    EXPECT_THAT(Tasks(), IsEmpty());
    EXPECT_THAT(TaskLog(), ElementsAre("Task: Add User, Clock ID: 3_10.0.0.5, User ID: 5",
                                       "Task: Load All Users, Clock ID: 3_10.0.0.5"));
}

TEST_F(Kx7TaskManagerTest, AFailingTaskLeavesEveryRowQueued) {
    Queue(1, 5);
    // The template row has no text, and loading badge 5 fails on it. The error leaves ProcessTasks
    // before the delete, so the task is still there afterwards.
    test::WorkingFolder::Insert(fp.clockDatabase, "Templates", {{"BadgeId", 5}, {"FingerIndex", 0}});
    EXPECT_THROW(clock->ProcessCommands(), classlib::RuntimeError);
    EXPECT_THAT(Tasks(), ElementsAre("1 3_10.0.0.5 5"));
}

TEST_F(Kx7TaskManagerTest, NoTasksStillLogsAndDeletesNothing) {
    clock->ProcessCommands();
    EXPECT_THAT(fp.DebugLogs(), testing::HasSubstr("Tasks Loaded TaskCount: 0"));
    // EnableCommands is true here although the queue is empty; it turns false once the table
    // itself is gone.
    EXPECT_TRUE(clock->EnableCommands());
    dao::Database::Open(fp.clockDatabase.string())->Execute("DROP TABLE ClockTasks");
    EXPECT_FALSE(clock->EnableCommands());
}

}  // namespace
}  // namespace qv
