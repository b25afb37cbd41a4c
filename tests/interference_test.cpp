#include "flash/interference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/bios_updater.h"
#include "flash/resident_utilities.h"
#include "hardware_rig.h"

namespace tarvolin {
namespace {

using testing::HardwareRig;
using testing::RigConfig;
using Lines = std::vector<std::string>;

// Major, minor and the system folder vary between the tests; the last two version numbers stay
// fixed, so no result here depends on a change in them.
sim::SimMachineConfig WithVersion(std::uint32_t major, std::uint32_t minor,
                                  std::u16string systemDirectory = u"C:\\Windows\\System32") {
  sim::SimMachineConfig config = RigConfig();
  config.facts.version = {major, minor, 7601, 2};
  config.facts.systemDirectory = std::move(systemDirectory);
  return config;
}

TEST(ResidentUtilities, Windows7EndsFourTasksThenKillsFiveImages) {
  HardwareRig rig(WithVersion(6, 1));
  BiosUpdater updater(rig.runState.UpdaterPorts());
  updater.EndResidentUtilities();
  const auto& starts = rig.machine.recorder.shellStarts;
  ASSERT_EQ(starts.size(), 9u);
  for (const auto& start : starts) {
    EXPECT_EQ(start.verb, u"runas");
    EXPECT_EQ(start.directory, u"C:\\");
    EXPECT_EQ(start.showCommand, 0);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(starts[i].file, u"C:\\Windows\\System32\\schtasks.exe");
  }
  for (std::size_t i = 4; i < 9; ++i) {
    EXPECT_EQ(starts[i].file, u"C:\\Windows\\System32\\taskkill.exe");
  }
  EXPECT_EQ(starts[0].parameters, u" /end /tn \"Quorvel Tuneboard Launcher\"");
  EXPECT_EQ(starts[4].parameters, u" /f /im QvlTuneboardLauncher.exe /t");
  EXPECT_EQ(rig.LogLines(), Lines{"Success to kill Tuneboard in Win7"});
}

TEST(ResidentUtilities, Windows8EndsThreeTasksThenKillsThreeImages) {
  // A system folder given with its trailing backslash gets no second one.
  HardwareRig rig(WithVersion(6, 2, u"D:\\WINNT\\system32\\"));
  BiosUpdater updater(rig.runState.UpdaterPorts());
  updater.EndResidentUtilities();
  const ResidentUtilityList list = ResidentUtilitiesFor(6, 2);
  const auto& starts = rig.machine.recorder.shellStarts;
  ASSERT_EQ(starts.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(starts[i].file, u"D:\\WINNT\\system32\\schtasks.exe");
    EXPECT_EQ(starts[i].parameters, u" /end /tn \"" + std::u16string(list.tasks[i]) + u"\"");
    EXPECT_EQ(starts[3 + i].file, u"D:\\WINNT\\system32\\taskkill.exe");
    EXPECT_EQ(starts[3 + i].parameters, u" /f /im " + std::u16string(list.images[i]) + u" /t");
  }
  EXPECT_EQ(rig.LogLines(), Lines{"Success to kill Tuneboard in Win8"});
}

TEST(ResidentUtilities, OtherWindowsVersionsStartNothingAndLogNothing) {
  const std::pair<std::uint32_t, std::uint32_t> versions[] = {{6, 0}, {6, 3}, {10, 0}, {5, 1}};
  for (const auto& [major, minor] : versions) {
    HardwareRig rig(WithVersion(major, minor));
    BiosUpdater updater(rig.runState.UpdaterPorts());
    updater.EndResidentUtilities();
    EXPECT_TRUE(rig.machine.recorder.shellStarts.empty()) << major << "." << minor;
    EXPECT_TRUE(rig.LogLines().empty()) << major << "." << minor;
  }
}

TEST(ResidentUtilities, AnUnknownSystemFolderStartsNoBareName) {
  // A bare "schtasks.exe" would be looked up beside the program, where a download could sit.
  HardwareRig rig(WithVersion(6, 1, u""));
  BiosUpdater updater(rig.runState.UpdaterPorts());
  updater.EndResidentUtilities();
  EXPECT_TRUE(rig.machine.recorder.shellStarts.empty());
}

// A device's position in this list is the id that the events and ChangeDeviceState use.
sim::SimMachineConfig WithDevices(std::vector<sim::DeviceDescription> devices) {
  sim::HardwareDescription hardware;
  hardware.devices = std::move(devices);
  return RigConfig(hardware);
}

// Indexes 0 to 2 are switched; the rest must be left alone.
const std::vector<sim::DeviceDescription> kDevices = {
    {u"Mouse"},           {u"MOUSE"},        {u"Mousepad"}, {u"Keyboard"},
    {u"Mouse", true, 29}, {u"Mouse", false}, {u"Mous"},     {u""},  // class cannot be read
    {u"HIDClass"},
};

// The class is compared by its beginning and without regard to case: "MOUSE" and "Mousepad" match,
// while "Mous" is too short. Indexes 4 and 5 have the right class and are still skipped, so the
// class alone does not decide.
TEST(MouseDevices, OnlyDisableableMouseClassDevicesAreSwitched) {
  HardwareRig rig(WithDevices(kDevices));
  SetMouseDevicesEnabled(rig.machine.hardware.devices(), false);
  EXPECT_EQ(rig.Events("device.state"),
            (Lines{"device.state 0 Mouse disable", "device.state 1 MOUSE disable",
                   "device.state 2 Mousepad disable"}));
  // There is one wait and restore pair per switched device rather than one around the whole pass,
  // and skipped devices do not touch the cursor.
  EXPECT_EQ(rig.Events("cursor."), (Lines{"cursor.wait", "cursor.restore", "cursor.wait",
                                          "cursor.restore", "cursor.wait", "cursor.restore"}));
  sim::HardwareState state = rig.machine.hardware.State();
  EXPECT_FALSE(state.mouseDevicesEnabled);
  EXPECT_FALSE(state.waitCursorShown);

  // Without the mark the list below would still contain the three disable events.
  rig.Mark();
  SetMouseDevicesEnabled(rig.machine.hardware.devices(), true);
  EXPECT_EQ(rig.Events("device.state"),
            (Lines{"device.state 0 Mouse enable", "device.state 1 MOUSE enable",
                   "device.state 2 Mousepad enable"}));
  EXPECT_TRUE(rig.machine.hardware.State().mouseDevicesEnabled);
}

// The pass does not look at the current state first: three enable requests go out although the
// devices are already on.
TEST(MouseDevices, EnablingWhenNothingWasDisabledIsHarmless) {
  HardwareRig rig(WithDevices(kDevices));
  SetMouseDevicesEnabled(rig.machine.hardware.devices(), true);
  EXPECT_EQ(rig.Events("device.state").size(), 3u);
  EXPECT_TRUE(rig.machine.hardware.State().mouseDevicesEnabled);
}

// The two failures differ in how far they get. The device that cannot be disabled shows a refused
// request, while id 1 in a listing of one device produces no device event at all. The cursor is
// shown and restored in both, so an early return must not skip the restore.
TEST(MouseDevices, ARefusedRequestReportsFalseAndRestoresTheCursor) {
  HardwareRig rig(WithDevices({{u"Mouse", false}}));
  sys::DeviceManager& devices = rig.machine.hardware.devices();
  const struct {
    const char* name;
    std::uint32_t id;
    bool enable;
    std::vector<std::string> events;
  } cases[] = {
      {"a device that cannot be disabled", 0, false, {"device.state 0 Mouse disable refused"}},
      {"an id past the listing", 1, true, {}},
  };
  for (const auto& c : cases) {
    rig.Mark();
    EXPECT_FALSE(ChangeDeviceState(devices, c.id, c.enable)) << c.name;
    EXPECT_FALSE(rig.machine.hardware.State().waitCursorShown) << c.name;
    EXPECT_EQ(rig.Events("device.state"), c.events) << c.name;
    EXPECT_EQ(rig.Events("cursor."), (Lines{"cursor.wait", "cursor.restore"})) << c.name;
  }
}

// All three conditions have to hold: the status was read, it says disableable, and the problem is
// not the hardware switch. A device already disabled by software still counts; a filter that
// dropped it would leave it off when the mice are enabled again.
TEST(MouseDevices, OnlyANodeReadAsDisableableAndNotSwitchedOffInHardwareCanBeDisabled) {
  const struct {
    sys::PresentDevice device;
    bool disableable;
  } cases[] = {
      {{.statusRead = true, .disableable = true}, true},
      {{.statusRead = true, .disableable = true, .problem = sys::kProblemDisabled}, true},
      {{.statusRead = true, .disableable = true, .problem = sys::kProblemHardwareDisabled}, false},
      {{.statusRead = true, .disableable = false}, false},
      {{.statusRead = false, .disableable = true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDeviceDisableable(c.device), c.disableable)
        << c.device.statusRead << c.device.disableable << " problem " << c.device.problem;
  }
}

}  // namespace
}  // namespace tarvolin
