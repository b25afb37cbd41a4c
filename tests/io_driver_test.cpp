#include "platform/io_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hardware_rig.h"

namespace tarvolin {
namespace {

using testing::HardwareRig;
using testing::RigConfig;
using Bytes = std::vector<std::uint8_t>;

// Narrow text, because the rig reports events and log lines as std::string. It names the 64-bit
// file, which is what the default rig configuration leads to.
constexpr char kDriverPath64[] =
    "C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\QBIOSIO64.sys";

sim::SimMachineConfig WithFaults(sim::DriverFaults faults) {
  sim::HardwareDescription hardware;
  hardware.driverFaults = faults;
  return RigConfig(hardware);
}

// Places the characters at one physical address. Bytes around them read as zero, which the
// physical memory tests rely on.
sim::SimMachineConfig WithMemory(std::uint64_t address, std::string_view ascii) {
  sim::HardwareDescription hardware;
  hardware.physicalMemory.push_back({address, Bytes(ascii.begin(), ascii.end())});
  return RigConfig(hardware);
}

TEST(IoDriverService, AStaleServiceIsStoppedAndDeletedBeforeTheNewOneIsCreated) {
  HardwareRig rig(WithFaults({.serviceLeftInstalled = true}));
  ASSERT_TRUE(rig.driver->Open());
  EXPECT_EQ(rig.Events(), (std::vector<std::string>{
                              "service.manager.open",
                              "service.open QBIOSIO",
                              "service.stop QBIOSIO",
                              "service.delete QBIOSIO",
                              "service.manager.open",
                              std::string("service.create QBIOSIO ") + kDriverPath64,
                              "service.start QBIOSIO",
                              "device.open \\\\.\\QBIOSIO",
                          }));
  EXPECT_EQ(rig.LogLines(),
            std::vector<std::string>{std::string("Driver file path : ") + kDriverPath64});
  EXPECT_EQ(rig.machine.clock.Slept(), 100u);
  EXPECT_TRUE(rig.driver->IsOpen());
  EXPECT_TRUE(rig.machine.hardware.State().driverServiceRunning);
}

TEST(IoDriverService, TheDriverFileFollowsWow64) {
  const struct {
    std::optional<bool> wow64;
    std::u16string_view file;
  } cases[] = {
      {true, u"QBIOSIO64.sys"}, {false, u"QBIOSIO32.sys"}, {std::nullopt, u"QBIOSIO32.sys"}};
  for (const auto& c : cases) {
    sim::SimMachineConfig config = RigConfig();
    config.facts.isWow64 = c.wow64;
    HardwareRig rig(std::move(config));
    EXPECT_EQ(rig.driver->isWow64(), c.wow64.value_or(false) ? 1u : 0u);
    ASSERT_TRUE(rig.driver->Open());
    EXPECT_EQ(rig.machine.hardware.driverBinaryPath(),
              std::u16string(testing::kWorkFolder) + std::u16string(c.file));
  }
}

TEST(IoDriverService, OpenRetriesTenTimesAndWaitsOnlyAfterASuccessfulInstall) {
  const struct {
    const char* name;
    sim::DriverFaults faults;
    int result;
    std::uint64_t slept;
    std::vector<std::string> log;  // beyond the "Driver file path" lines
  } cases[] = {
      {"start refused ten times",
       {.startFailures = 10},
       3,
       0,
       std::vector<std::string>(10, "Fail To Start Service : 000004FB")},
      {"create refused ten times",
       {.createFailures = 10},
       3,
       0,
       std::vector<std::string>(10, "Fail To Create Service : 00000005")},
      // Uninstall opens the manager too, so each attempt uses up two failures.
      {"manager refused throughout",
       {.managerOpenFailures = 20},
       3,
       0,
       std::vector<std::string>(10, "Fail To Open schManager : 00000005")},
      {"device refused ten times", {.deviceOpenFailures = 10}, 3, 1000, {}},
      {"start works at the tenth attempt",
       {.startFailures = 9},
       0,
       100,
       std::vector<std::string>(9, "Fail To Start Service : 000004FB")},
      {"device opens at the third attempt", {.deviceOpenFailures = 2}, 0, 300, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HardwareRig rig(WithFaults(c.faults));
    EXPECT_EQ(rig.driver->Open(), c.result == 0);
    EXPECT_EQ(rig.driver->IsOpen(), c.result == 0);
    EXPECT_EQ(rig.machine.clock.Slept(), c.slept);
    std::vector<std::string> failures;
    for (const std::string& line : rig.LogLines()) {
      if (!line.starts_with("Driver file path")) failures.push_back(line);
    }
    EXPECT_EQ(failures, c.log);
  }
}

TEST(IoDriverService, CloseThenUninstallLeavesNoDriverAndTheNextRunInstallsAsBefore) {
  HardwareRig rig;
  ASSERT_TRUE(rig.driver->Open());
  rig.driver->Close();
  EXPECT_FALSE(rig.driver->IsOpen());
  EXPECT_TRUE(rig.driver->Uninstall());
  EXPECT_FALSE(rig.machine.hardware.State().driverServiceInstalled);
  EXPECT_FALSE(rig.driver->Uninstall());  // nothing left to open

  rig.Mark();
  const std::unique_ptr<IoDriver> next = rig.NewDriver();
  ASSERT_TRUE(next->Open());
  EXPECT_EQ(rig.Events("service."),
            (std::vector<std::string>{
                "service.manager.open", "service.open QBIOSIO", "service.manager.open",
                std::string("service.create QBIOSIO ") + kDriverPath64, "service.start QBIOSIO"}));
}

TEST(IoDriverService, UninstallWhileTheDeviceIsOpenCannotStopTheDriver) {
  // Why the run closes the device first: the driver stays loaded and the service only marked.
  HardwareRig rig;
  ASSERT_TRUE(rig.driver->Open());
  EXPECT_TRUE(rig.driver->Uninstall());
  EXPECT_TRUE(rig.machine.hardware.State().driverServiceRunning);
  rig.driver->Close();
  const std::unique_ptr<IoDriver> next = rig.NewDriver();
  EXPECT_TRUE(next->Install());  // the stop now goes through and the stale entry disappears
}

TEST(IoDriverService, OpenOnAnOpenDeviceLeavesTheServiceAlone) {
  HardwareRig rig;
  ASSERT_TRUE(rig.driver->Open());
  rig.Mark();
  EXPECT_TRUE(rig.driver->Open());
  EXPECT_TRUE(rig.Events().empty());
}

// The device's security is read once it is open; a device anyone else may open is logged, as is
// one whose security cannot be read. The device is used all the same.
TEST(IoDriverService, ADeviceOpenToUsersIsLogged) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::u16string>> grantees;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"Administrators and SYSTEM", std::vector<std::u16string>{u"S-1-5-32-544", u"S-1-5-18"}, {}},
      {"SYSTEM alone", std::vector<std::u16string>{u"S-1-5-18"}, {}},
      {"users too",
       std::vector<std::u16string>{u"S-1-5-32-544", u"S-1-5-18", u"S-1-5-32-545"},
       {"QBIOSIO device is open to users"}},
      {"everyone (no list)",
       std::vector<std::u16string>{u"S-1-1-0"},
       {"QBIOSIO device is open to users"}},
      {"an entry that cannot be told",
       std::vector<std::u16string>{u"S-1-5-18", u"?"},
       {"QBIOSIO device is open to users"}},
      {"unreadable", std::nullopt, {"Fail to Read QBIOSIO device security : 00000005"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::HardwareDescription hardware;
    hardware.driverFaults.deviceGrantees = c.grantees;
    HardwareRig rig(RigConfig(hardware));
    ASSERT_TRUE(rig.driver->Open());
    EXPECT_TRUE(rig.driver->IsOpen());
    std::vector<std::string> log = rig.LogLines();
    std::erase_if(log, [](const std::string& line) { return line.starts_with("Driver file"); });
    EXPECT_EQ(log, c.logged);
  }
}

TEST(IoDriverPorts, RequestsCarryPortValueAndWidthInTenBytes) {
  HardwareRig rig;
  ASSERT_TRUE(rig.driver->Open());
  rig.driver->WritePort(0x64, 0xAD);
  const uint8_t status = rig.driver->ReadPort(0x64);
  const auto& calls = rig.machine.hardware.controlCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].code, 0x9C432404u);
  EXPECT_EQ(calls[0].input, (Bytes{0x64, 0x00, 0xAD, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(calls[0].outputSize, 1u);
  EXPECT_EQ(calls[1].code, 0x9C432400u);
  EXPECT_EQ(calls[1].input, (Bytes{0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(status, 0x04);  // system flag; the keyboard disable set no buffer bit
  EXPECT_EQ(rig.Events("port."),
            (std::vector<std::string>{"port.write 0064 AD", "port.read 0064 04"}));
  EXPECT_EQ(rig.machine.hardware.State().kbcCommandByte, 0x57);
}

TEST(IoDriverPorts, ARefusedPortCallIsRetriedWithinItsBound) {
  {
    HardwareRig rig(WithFaults({.controlFailures = 3}));
    ASSERT_TRUE(rig.driver->Open());
    rig.driver->WritePort(0x64, 0xAD);
    EXPECT_EQ(rig.machine.hardware.controlCalls().size(), 4u);
    EXPECT_EQ(rig.Events("port."), std::vector<std::string>{"port.write 0064 AD"});
    EXPECT_TRUE(rig.LogLines().back().starts_with("Driver file path"));
  }
  {
    HardwareRig rig(WithFaults({.controlFailures = 1000000}));
    ASSERT_TRUE(rig.driver->Open());
    const std::uint64_t start = rig.machine.clock.MonotonicMilliseconds();
    rig.driver->WritePort(0x64, 0xAD);
    EXPECT_EQ(rig.driver->ReadPort(0x60), 0xFF);
    const std::uint64_t spent = rig.machine.clock.MonotonicMilliseconds() - start;
    EXPECT_GE(spent, 1000u);
    EXPECT_LE(spent, 1010u);
    const std::vector<std::string> log = rig.LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Fail to write port 64h : timeout");
    EXPECT_EQ(log.back(), "Fail to read port 60h : timeout");
  }
}

TEST(IoDriverPhysical, ReadAndWriteCarryTheAddressInEightBytes) {
  HardwareRig rig(WithMemory(0xF0010, "DEVELXYZ"));
  ASSERT_TRUE(rig.driver->Open());
  Bytes buffer(10, 0xEE);
  EXPECT_TRUE(rig.driver->ReadPhysical(0xF0010, buffer));
  EXPECT_EQ(buffer, (Bytes{'D', 'E', 'V', 'E', 'L', 'X', 'Y', 'Z', 0, 0}));

  const Bytes data{1, 2, 3};
  rig.driver->WritePhysical(0x1'2345'6789, data);
  const auto& calls = rig.machine.hardware.controlCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].code, 0x9C432408u);
  EXPECT_EQ(calls[0].input, (Bytes{0x10, 0x00, 0x0F, 0, 0, 0, 0, 0}));
  EXPECT_EQ(calls[0].outputSize, 10u);
  EXPECT_EQ(calls[1].code, 0x9C43240Cu);
  EXPECT_EQ(calls[1].input, (Bytes{0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(calls[1].outputSize, 3u);

  Bytes back(3);
  EXPECT_TRUE(rig.driver->ReadPhysical(0x1'2345'6789, back));
  EXPECT_EQ(back, data);

  rig.driver->Close();
  EXPECT_FALSE(rig.driver->ReadPhysical(0xF0010, buffer));
}

TEST(IoDriverPhysical, FindTriesEveryStepBelowTheLastPossibleOffset) {
  constexpr std::uint64_t kBase = 0xF0000;
  constexpr std::uint32_t kSize = 0x10000;
  const std::string marker = "Phoenix SecureCore(tm)";
  const std::uint64_t last = kBase + kSize - marker.size();
  const struct {
    const char* name;
    std::uint64_t at;
    std::uint32_t step;
    std::uint64_t found;
  } cases[] = {
      {"at the start of the range", kBase, 1, kBase},
      {"in the middle", kBase + 0x1234, 1, kBase + 0x1234},
      {"one before the last offset", last - 1, 1, last - 1},
      {"ending at the last byte", last, 1, 0},
      {"beyond the range", kBase + kSize, 1, 0},
      {"between steps", kBase + 0x1234, 0x10, 0},
      {"on a step", kBase + 0x1230, 0x10, kBase + 0x1230},
      {"step 0 away from the start", kBase + 0x10, 0, 0},
      {"step 0 at the start", kBase, 0, kBase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HardwareRig rig(WithMemory(c.at, marker));
    ASSERT_TRUE(rig.driver->Open());
    EXPECT_EQ(rig.driver->FindPhysical(kBase, kSize, marker, c.step), c.found);
    EXPECT_EQ(rig.Events("physical."), std::vector<std::string>{"physical.read 000F0000 10000"});
  }
}

TEST(IoDriverPhysical, FindWithoutUsableDataFindsNothing) {
  {
    HardwareRig rig(WithMemory(0xF0000, "DEVEL"));
    ASSERT_TRUE(rig.driver->Open());
    EXPECT_EQ(rig.driver->FindPhysical(0xF0000, 4, "DEVEL", 1), 0u);  // range shorter than it
    EXPECT_EQ(rig.driver->FindPhysical(0xF0000, 5, "DEVEL", 1), 0xF0000u);
  }
  {
    // A failed read leaves the zero-filled buffer.
    HardwareRig rig(WithMemory(0xF0000, "DEVEL"));
    ASSERT_TRUE(rig.driver->Open());
    rig.driver->Close();
    EXPECT_EQ(rig.driver->FindPhysical(0xF0000, 0x10000, "DEVEL", 1), 0u);
  }
}

}  // namespace
}  // namespace tarvolin
