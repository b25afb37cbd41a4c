#include "simulated/sim_system.h"

#include <gtest/gtest.h>

#include "simulated/sim_machine.h"

namespace tarvolin::sim {
namespace {

TEST(SimSystem, ClockSleepsVirtuallyAndRunsScheduledActionsInOrder) {
  SimClock clock;
  std::vector<int> ran;
  // Scheduled in the opposite order to their due times, so the result shows that time decides and
  // not the order of the calls.
  clock.Schedule(30, [&] { ran.push_back(2); });
  clock.Schedule(10, [&] { ran.push_back(1); });
  clock.Sleep(9);
  EXPECT_TRUE(ran.empty());
  // 9 + 1 reaches 10 exactly, and an action due at that moment already runs.
  clock.Sleep(1);
  EXPECT_EQ(ran, std::vector<int>{1});
  // Sleeps past 30 in one step, from 10 to 110, and the action due on the way still runs.
  clock.Sleep(100);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(clock.MonotonicMilliseconds(), 110u);
  EXPECT_EQ(clock.Slept(), 110u);
}

TEST(SimSystem, NamedMutexesAndSemaphores) {
  SimMachine machine;
  SimSync& sync = machine.sync;
  {
    auto mutex = sync.CreateMutex(u"QVL BIOS UPDATE TOOL");
    ASSERT_TRUE(mutex.object);
    EXPECT_FALSE(mutex.existed);
    EXPECT_TRUE(mutex.systemOwned);  // the elevated program's own
    const auto again = sync.CreateMutex(u"QVL BIOS UPDATE TOOL");
    ASSERT_TRUE(again.object);
    EXPECT_TRUE(again.existed);
    // The session's name and the global one are two objects outside session 0.
    EXPECT_FALSE(sync.CreateMutex(u"Global\\QVL BIOS UPDATE TOOL").existed);
  }
  EXPECT_FALSE(sync.CreateMutex(u"QVL BIOS UPDATE TOOL").existed);  // gone with its last handle
  sync.session = 0;
  {
    const auto global = sync.CreateMutex(u"Global\\QVL BIOS UPDATE TOOL");
    EXPECT_TRUE(sync.CreateMutex(u"QVL BIOS UPDATE TOOL").existed);
  }
  sync.session = 1;
  machine.facts.config.isAdmin = false;
  EXPECT_FALSE(sync.CreateMutex(u"made by a user").systemOwned);
  machine.facts.config.isAdmin = true;
  sync.Plant({.name = u"Global\\locked", .owner = SimOwner::kUser, .deniesOthers = true});
  const auto locked = sync.CreateMutex(u"Global\\locked");
  EXPECT_FALSE(locked.object);
  EXPECT_EQ(locked.error, sys::kErrorAccessDenied);
  sync.FailCreation(true);
  EXPECT_EQ(sync.CreateMutex(u"other").error, 1450u);
  sync.FailCreation(false);

  auto first = sync.CreateSemaphore(u"Qavi_Sema", 1, 1);
  auto second = sync.CreateSemaphore(u"Qavi_Sema", 0, 1);  // opens the existing one
  ASSERT_TRUE(first.object && second.object);
  EXPECT_TRUE(second.existed);
  EXPECT_EQ(second.object->Wait(5000), 0u);
  const std::uint64_t before = machine.clock.Slept();
  // Empty: nobody else can release it, so the wait runs to its end.
  EXPECT_EQ(first.object->Wait(5000), sys::kWaitTimeout);
  EXPECT_EQ(machine.clock.Slept() - before, 5000u);
  first.object->Release();
  EXPECT_EQ(machine.recorder.events.back(), "semaphore.release Qavi_Sema");
  first.object->Release();  // beyond the maximum count
  EXPECT_EQ(sync.SemaphoreCount(u"Qavi_Sema"), 1);
  EXPECT_EQ(machine.recorder.events.front(), "mutex.create QVL BIOS UPDATE TOOL");
  EXPECT_EQ(machine.recorder.events.back(), "semaphore.release.refused Qavi_Sema");

  // One namespace: the semaphore's name cannot be a mutex, nor a mutex's a semaphore.
  EXPECT_EQ(sync.CreateMutex(u"Qavi_Sema").error, sys::kErrorInvalidHandle);
  const auto mutex = sync.CreateMutex(u"QVL BIOS UPDATE TOOL");
  ASSERT_TRUE(mutex.object);
  EXPECT_FALSE(sync.CreateSemaphore(u"QVL BIOS UPDATE TOOL", 1, 1).object);
}

TEST(SimSystem, OnlyAnAdministratorChangesTheTaskSchedulerTheRegistryAndTheRestartList) {
  for (const bool admin : {true, false}) {
    SimMachine machine;
    // The old task needs administrator rights to be set up, so they are granted first and then
    // switched to the case under test. The services read the setting at each call.
    machine.facts.config.isAdmin = true;
    ASSERT_TRUE(machine.tasks.RegisterStartupTask(u"Old", u"C:\\old.exe", u"/VERIFY"));
    machine.facts.config.isAdmin = admin;

    EXPECT_EQ(machine.tasks.RegisterStartupTask(u"New", u"C:\\new.exe", u"/VERIFY"), admin);
    EXPECT_EQ(machine.tasks.DeleteTask(u"Old"), admin);
    EXPECT_EQ(machine.tasks.tasks.contains(u"New"), admin);
    EXPECT_EQ(machine.tasks.tasks.contains(u"Old"), !admin);
    EXPECT_EQ(machine.registry.SetDword(u"SOFTWARE\\Key", u"LastResult", 0), admin);
    EXPECT_EQ(machine.registry.SetString(u"SOFTWARE\\Key", u"LastPackage", u"p.exe"), admin);
    EXPECT_EQ(machine.registry.keys.empty(), !admin);
    // The list of files deleted at the restart is the system's too.
    ASSERT_TRUE(machine.files.PlantFile(u"C:\\copy.exe", "copy"));
    EXPECT_EQ(machine.files.DeleteAtRestart(u"C:\\copy.exe"), admin);
    // Without rights the request never reached the list, so the restart removes nothing and the
    // file stays.
    EXPECT_EQ(machine.files.Restart().size(), admin ? 1u : 0u);
    EXPECT_EQ(machine.files.GetPathKind(u"C:\\copy.exe") == sys::PathKind::kMissing, admin);
  }
}

TEST(SimSystem, MessageBoxesAnswerAsScriptedAndAreRecorded) {
  SimMachine machine;
  // Only one answer is scripted. It goes to the first box, and the second gets the default answer,
  // 1.
  machine.messageBoxes.Script({2});
  EXPECT_EQ(machine.messageBoxes.Show(u"Question?", u"Warning", 0x41), 2);
  EXPECT_EQ(machine.messageBoxes.Show(u"Done", u"Update Complete", 0x40), 1);
  ASSERT_EQ(machine.recorder.messageBoxes.size(), 2u);
  const auto& box = machine.recorder.messageBoxes[0];
  EXPECT_EQ(box.caption, u"Warning");
  EXPECT_EQ(box.text, u"Question?");
  EXPECT_EQ(box.style, 0x41u);
  EXPECT_EQ(box.answer, 2);

  machine.shutdown.EnableShutdownPrivilege();
  machine.shutdown.InitiateShutdown(false);
  EXPECT_EQ(machine.recorder.shutdowns, std::vector<bool>{false});
  EXPECT_EQ(machine.recorder.events.back(), "shutdown.poweroff");
}

TEST(SimSystem, AnsiConversionsAreWindows1252) {
  SimFacts facts;
  const std::uint8_t bytes[] = {'A', 0x80, 0x9F, 0xE9, 0x81};
  // 0x80 and 0x9F map to characters outside Latin-1. 0x81 has no character in Windows-1252 and
  // passes through as U+0081, so it survives the way back.
  EXPECT_EQ(facts.WideFromAnsi(bytes), u"A\u20AC\u0178\u00E9\u0081");
  EXPECT_EQ(facts.AnsiFromWide(u"A\u20AC\u0178\u00E9\u0081"), std::string("A\x80\x9F\xE9\x81", 5));
  // Byte 0x80 belongs to the euro sign, so U+0080 has no byte of its own. The whole conversion
  // fails and no substitute character is used.
  EXPECT_EQ(facts.AnsiFromWide(u"\u0080"), std::nullopt);
  EXPECT_EQ(facts.AnsiFromWide(u"\u4E2D"), std::nullopt);
}

}  // namespace
}  // namespace tarvolin::sim
