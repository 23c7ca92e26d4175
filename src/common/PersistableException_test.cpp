/*
 * Checks that the exception kinds keep their defaults, can be told apart by one handler and
 * survive being saved to a PropertyBag and restored. The tests build exceptions directly or
 * through the factory function and read them back through the accessors. The save test writes one
 * exception into a bag and restores it into a second, newly built one. The last test feeds
 * ReadProperties unusable records and expects a FormatException.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/ItemNotFoundException.h"
#include "common/TimeoutException.h"

namespace qv {
namespace {

TEST(SystemExceptionsTest, DefaultsOfANewException) {
    TimeoutException timeout;
    EXPECT_EQ(timeout.Message(), "A timeout has occurred.");
    EXPECT_EQ(timeout.HResult(), 440);
    EXPECT_EQ(timeout.InnerException(), nullptr);
    EXPECT_FALSE(timeout.Source().empty());

    ItemNotFoundException notFound;
    EXPECT_EQ(notFound.Message(), "The specified item was not found.");
    EXPECT_EQ(notFound.HResult(), 453);
}

TEST(SystemExceptionsTest, FactoryTakesTheCallersMessage) {
    ItemNotFoundException e = NewItemNotFoundException("Clock name 'X' was not found in Company3.mdb");
    EXPECT_EQ(e.Message(), "Clock name 'X' was not found in Company3.mdb");
    EXPECT_EQ(e.HResult(), 453);
    EXPECT_EQ(e.InnerException(), nullptr);
    // Only containment is checked, so the text around the message may change freely.
    EXPECT_NE(e.ToString().find(e.Message()), std::string::npos);
}

// What a session loop's handler does: catch everything, tell the kinds apart.
std::string Classify(const std::function<void()>& raise) {
    // Catching by const reference keeps the thrown object whole, so the casts below see its real
    // type. A pointer dynamic_cast gives null on a mismatch, which lets the checks fall through to
    // "other:".
    try {
        raise();
    } catch (const classlib::Exception& e) {
        if (dynamic_cast<const TimeoutException*>(&e)) return "timeout:" + e.Message();
        if (dynamic_cast<const ItemNotFoundException*>(&e)) return "notfound:" + e.Message();
        return "other:" + e.Message();
    }
    return "none";
}

TEST(SystemExceptionsTest, OneHandlerTellsTheKindsApart) {
    EXPECT_EQ(Classify([] { throw TimeoutException(); }), "timeout:A timeout has occurred.");
    EXPECT_EQ(Classify([] { throw NewItemNotFoundException("gone"); }), "notfound:gone");
    EXPECT_EQ(Classify([] { throw classlib::FormatException("bad"); }), "other:bad");
}

TEST(SystemExceptionsTest, EqualsIsIdentity) {
    TimeoutException a, b;
    EXPECT_TRUE(a.Equals(a));
    EXPECT_FALSE(a.Equals(b));
    // Only the stability of one object's hash is checked; two objects may share a hash.
    EXPECT_EQ(a.GetHashCode(), a.GetHashCode());
}

TEST(SystemExceptionsTest, SaveAndRestoreKeepsTheRecord) {
    auto inner = std::make_shared<classlib::FormatException>("inner text");
    // Every value set here differs from the defaults, so a match after restoring can only come
    // from the bag.
    ItemNotFoundException saved("outer", inner);
    saved.SetSource("Transfer");
    saved.SetHelpLink("help:1\n2:3");  // separators inside values must survive
    saved.SetHResult(-7);
    saved.Data()["clock"] = "Front:Door";
    PropertyBag bag;
    saved.WriteProperties(bag);
    EXPECT_TRUE(bag.Contains("Base"));

    ItemNotFoundException restored;
    restored.ReadProperties(bag);
    EXPECT_EQ(restored.Message(), "outer");
    EXPECT_EQ(restored.Source(), "Transfer");
    EXPECT_EQ(restored.HelpLink(), "help:1\n2:3");
    EXPECT_EQ(restored.HResult(), -7);
    EXPECT_EQ(restored.Data().at("clock"), "Front:Door");
    ASSERT_NE(restored.InnerException(), nullptr);
    EXPECT_EQ(restored.InnerException()->Message(), "inner text");
    // The inner exception must come back with its type name as well as its text.
    EXPECT_EQ(restored.InnerException()->TypeName(), "System.FormatException");
    EXPECT_EQ(restored.ToString(), saved.ToString());
}

TEST(SystemExceptionsTest, RestoringADamagedRecordChangesNothing) {
    for (const char* text : {"", "5:abc", "999999999999:x", "1:a1:b1:c1:d2:x11:01:0"}) {
        PropertyBag bag;
        bag.WriteProperty("Base", text);
        // A new exception for each text, so one failed restore can't influence the next.
        TimeoutException e;
        EXPECT_THROW(e.ReadProperties(bag), classlib::FormatException) << text;
        EXPECT_EQ(e.Message(), "A timeout has occurred.");
    }
    TimeoutException e;
    // A bag with no "Base" entry must fail just like one that stores an empty text there.
    EXPECT_THROW(e.ReadProperties(PropertyBag()), classlib::FormatException);
}

}  // namespace
}  // namespace qv
