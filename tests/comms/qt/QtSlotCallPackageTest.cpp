/*
 * Tests QtSlotCallPackage, which keeps a slot name and its own copies of Q_ARG arguments and calls
 * that slot on a receiver later, through Invoke. The fixture reads the live LiveCounter count at
 * setup and again at teardown, so any argument copy a package fails to free shows up as a leak.
 * The cases cover invoking with copied arguments, a constructor that fails part-way, and copy
 * assignment, including self-assignment.
 */
#include "comms/qt/QtSlotCallPackage.h"

#include "tests/comms/qt/SlotCallReceiver.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

class QtSlotCallPackageTest : public testing::Test {
protected:
    // Registered under the name Q_ARG passes, so the package can find the type by that name when
    // it copies the argument.
    static void SetUpTestSuite() { qRegisterMetaType<LiveCounter>("LiveCounter"); }
    // Teardown requires the same count as here, so every copy the test's packages made must be
    // gone by then.
    void SetUp() override { liveAtStart = LiveCounter::live; }
    void TearDown() override { EXPECT_EQ(LiveCounter::live, liveAtStart) << "argument copies leaked"; }

    SlotCallReceiver receiver;
    int liveAtStart = 0;
};

struct InvokeCase {
    const char* name;
    std::function<std::unique_ptr<QtSlotCallPackage>(QObject*)> build;
    const char* expected;
};

TEST_F(QtSlotCallPackageTest, CallsTheSlotWithItsOwnCopiesOfTheArguments)
{
    const InvokeCase cases[] = {
        {"no arguments", [](QObject* t) { return std::make_unique<QtSlotCallPackage>(t, "CreateCardWidget"); },
         "CreateCardWidget()"},
        {"copy outlives the original",
         [](QObject* t) {
             bool force = true;
             int code = 3;
             QtSlotCallPackage original(t, "ResetToBeginning", Q_ARG(bool, force), Q_ARG(int, code));
             // Changing the locals before the package is copied shows that both the package and
             // its copy kept the values from construction time.
             force = false; // the package holds copies, not references
             code = 9;
             return std::make_unique<QtSlotCallPackage>(original);
         },
         "ResetToBeginning(true,3)"},
        {"a typed place without data ends the list",
         [](QObject* t) {
             int code = 5;
             // A type name with null data ends the argument list, so the int after it is never
             // passed and the argument-less slot is the one called.
             return std::make_unique<QtSlotCallPackage>(t, "CreateCardWidget", QGenericArgument("bool", nullptr),
                                                        Q_ARG(int, code));
         },
         "CreateCardWidget()"},
        {"heap-owning argument",
         [](QObject* t) {
             // The temporary QString dies at the end of this statement; only the package's copy
             // keeps the text alive until Invoke.
             return std::make_unique<QtSlotCallPackage>(t, "TakeText", Q_ARG(QString, QString("Label 7")));
         },
         "TakeText(Label 7)"},
    };
    for (const InvokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.calls.clear();
        // The package is built, invoked once and destroyed within this one statement.
        c.build(&receiver)->Invoke();
        EXPECT_EQ(receiver.calls, std::vector<std::string>{c.expected});
    }
}

TEST_F(QtSlotCallPackageTest, UnknownArgumentTypeFailsWithoutLeakingEarlierCopies)
{
    LiveCounter counter(1);
    int unknown = 0;
    try {
        // The second argument names an unregistered type, so construction throws after the first
        // argument was already copied; the count check below shows that copy was freed.
        QtSlotCallPackage package(&receiver, "TakeCounter", Q_ARG(LiveCounter, counter),
                                  QGenericArgument("NoSuchRegisteredType", &unknown));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "QtSlotCallPackage: invalid type ");
    }
    EXPECT_EQ(LiveCounter::live, liveAtStart + 1); // only the local counter
}

TEST_F(QtSlotCallPackageTest, CopyAssignmentReplacesTheValuesAndOwnsItsOwn)
{
    LiveCounter one(1), two(2);
    {
        QtSlotCallPackage target(&receiver, "TakeCounter", Q_ARG(LiveCounter, one));
        QtSlotCallPackage source(&receiver, "TakeCounter", Q_ARG(LiveCounter, two));
        QtSlotCallPackage noArgs(&receiver, "CreateCardWidget");
        // Four live counters: the two locals plus one copy each in target and source.
        EXPECT_EQ(LiveCounter::live, liveAtStart + 4);

        target = source;
        EXPECT_EQ(LiveCounter::live, liveAtStart + 4); // the old copy went, a new one came
        // Self-assignment leaves target holding its single copy, so the count does not change.
        target = target;
        // Source swaps its copy for an argument-less package, so the count drops to three.
        source = noArgs;
        EXPECT_EQ(LiveCounter::live, liveAtStart + 3);

        // Target now calls the slot with the value it copied from source, 2.
        target.Invoke();
        source.Invoke();
        EXPECT_EQ(receiver.calls, (std::vector<std::string>{"TakeCounter(2)", "CreateCardWidget()"}));
    }
}

} // namespace
