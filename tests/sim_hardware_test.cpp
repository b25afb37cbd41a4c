#include "simulated/sim_hardware.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "simulated/sim_machine.h"

namespace tarvolin::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the open device, or null if a step failed, which callers assert on. The service and
// manager handles close on return, but the driver keeps running, so the device stays usable. No
// driver file is needed, because hardware built without a SimMachine starts the service without
// one.
std::unique_ptr<sys::Device> StartDriver(SimHardware& hardware) {
  std::uint32_t error = 0;
  auto manager = hardware.drivers().OpenServiceManager(error);
  auto service = manager->CreateKernelDriverService(u"QBIOSIO", u"QBIOSIO", u"C:\\d.sys", error);
  EXPECT_TRUE(service && service->Start(error));
  return hardware.drivers().OpenDevice(u"\\\\.\\QBIOSIO", error);
}

TEST(SimHardware, TheDeviceRejectsMalformedRequests) {
  Recorder recorder;
  SimHardware hardware({}, recorder);
  auto device = StartDriver(hardware);
  ASSERT_TRUE(device);
  // A port request is ten bytes, low byte first: two for the port, four for the value and four for
  // the width. This one names port 0x64 with width 1. The rejected port rows change the length,
  // output size, width, value or code, such as a value of 0x01AD.
  const Bytes port{0x64, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  const struct {
    const char* name;
    std::uint32_t code;
    Bytes input;
    std::size_t outputSize;
    bool accepted;
  } cases[] = {
      {"port read", 0x9C432400, port, 1, true},
      {"port read, 9-byte request", 0x9C432400, Bytes(port.begin(), port.end() - 1), 1, false},
      {"port read, no output byte", 0x9C432400, port, 0, false},
      {"port write, width 2", 0x9C432404, {0x64, 0, 0xAD, 0, 0, 0, 2, 0, 0, 0}, 1, false},
      {"port write, value above a byte",
       0x9C432404,
       {0x64, 0, 0xAD, 1, 0, 0, 1, 0, 0, 0},
       1,
       false},
      {"physical read, 4-byte address", 0x9C432408, {0, 0, 0x0F, 0}, 16, false},
      {"physical write, output not the data size",
       0x9C43240C,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 2},
       1,
       false},
      {"physical write", 0x9C43240C, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 2, true},
      {"unknown code", 0x9C432410, port, 1, false},
  };
  for (const auto& c : cases) {
    Bytes output(c.outputSize);
    std::uint32_t returned = 0;
    // A physical write carries an eight-byte address and then its data, so ten bytes of input mean
    // two bytes of data, and the output must be two bytes as well.
    EXPECT_EQ(device->Control(c.code, c.input, output, returned), c.accepted) << c.name;
    // A rejected request must report zero bytes, so a caller never takes an untouched buffer for
    // data.
    EXPECT_EQ(returned, c.accepted ? c.outputSize : 0u) << c.name;
  }
}

TEST(SimHardware, TheDeviceOpensOnlyWhileTheDriverRunsAndOnlyOnce) {
  Recorder recorder;
  SimHardware hardware({}, recorder);
  std::uint32_t error = 0;
  // Before the driver runs the device name does not exist, which is a different error from the one
  // a second open gets below.
  EXPECT_FALSE(hardware.drivers().OpenDevice(u"\\\\.\\QBIOSIO", error));
  EXPECT_EQ(error, sys::error::kFileNotFound);
  auto device = StartDriver(hardware);
  ASSERT_TRUE(device);
  EXPECT_FALSE(hardware.drivers().OpenDevice(u"\\\\.\\QBIOSIO", error));
  EXPECT_EQ(error, sys::error::kAccessDenied);
  EXPECT_FALSE(hardware.drivers().OpenDevice(u"\\\\.\\OTHER", error));
  // Dropping the pointer is what closes the device, and it shows in both the state and the last
  // event.
  device.reset();
  EXPECT_FALSE(hardware.State().deviceOpen);
  EXPECT_EQ(recorder.events.back(), "device.close");
}

TEST(SimHardware, TheStartLooksForTheDriverFile) {
  SimMachine machine;
  std::uint32_t error = 0;
  auto manager = machine.hardware.drivers().OpenServiceManager(error);
  // Creating the service succeeds although the file is missing, because the path is not checked
  // until the start.
  auto service = manager->CreateKernelDriverService(u"QBIOSIO", u"QBIOSIO",
                                                    u"C:\\Drivers\\QBIOSIO64.sys", error);
  ASSERT_TRUE(service);
  EXPECT_FALSE(service->Start(error));
  EXPECT_EQ(error, sys::error::kFileNotFound);
  machine.files.PlantDirectory(u"C:\\Drivers");
  machine.files.PlantFile(u"C:\\Drivers\\QBIOSIO64.sys", "driver");
  // The failed start did no lasting harm: the same service handle works once the file is there.
  EXPECT_TRUE(service->Start(error));
  EXPECT_FALSE(service->Start(error));
  EXPECT_EQ(error, sys::error::kServiceAlreadyRunning);
}

// As on Windows, a loaded driver's file stays until the driver is stopped.
TEST(SimHardware, ARunningDriversFileCanBeNeitherDeletedNorReplaced) {
  SimMachine machine;
  const std::u16string file = u"C:\\Drivers\\QBIOSIO64.sys";
  machine.files.PlantFile(file, "driver");
  std::uint32_t error = 0;
  auto manager = machine.hardware.drivers().OpenServiceManager(error);
  auto service = manager->CreateKernelDriverService(u"QBIOSIO", u"QBIOSIO", file, error);
  ASSERT_TRUE(service);
  ASSERT_TRUE(service->Start(error));
  EXPECT_FALSE(machine.files.DeleteFile(file));
  EXPECT_FALSE(machine.files.MoveFile(file, u"C:\\Drivers\\aside.sys"));
  EXPECT_FALSE(machine.files.OpenFile(
      file, {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kCreateAlways}, error));
  EXPECT_EQ(machine.files.ReadFile(file), "driver");
  ASSERT_TRUE(service->Stop());
  EXPECT_TRUE(machine.files.DeleteFile(file));
}

// A deleted service is only marked: its name stays taken until it is stopped and every handle to
// it is closed, as the service manager keeps it.
TEST(SimHardware, ADeletedServiceGoesWithItsLastHandle) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    SimMachine machine;
    machine.files.PlantFile(u"C:\\d.sys", "driver");
    std::uint32_t error = 0;
    auto manager = machine.hardware.drivers().OpenServiceManager(error);
    const auto create = [&] {
      return manager->CreateKernelDriverService(u"QBIOSIO", u"QBIOSIO", u"C:\\d.sys", error);
    };
    auto created = create();
    ASSERT_TRUE(created);
    if (running) {
      ASSERT_TRUE(created->Start(error));
    }
    auto opened = manager->OpenExistingService(u"QBIOSIO", error);
    ASSERT_TRUE(opened);
    // The mark belongs to the service and not to the handle, so it also stops a start through the
    // other handle. In the running case that start reports the mark, not that the service is
    // already running.
    EXPECT_TRUE(opened->Delete());
    EXPECT_FALSE(opened->Delete());
    EXPECT_FALSE(created->Start(error));
    EXPECT_EQ(error, sys::error::kServiceMarkedForDelete);
    opened.reset();
    // One handle is still open here, and that is enough to keep the name taken.
    EXPECT_FALSE(create());
    EXPECT_EQ(error, sys::error::kServiceMarkedForDelete);
    if (running) {
      created.reset();
      EXPECT_FALSE(create()) << "still running";
      EXPECT_EQ(error, sys::error::kServiceMarkedForDelete);
      // A marked service can still be opened while it runs, which leaves a way to stop it.
      created = manager->OpenExistingService(u"QBIOSIO", error);
      ASSERT_TRUE(created);
      EXPECT_TRUE(created->Stop());
    }
    // The service is stopped and this was its last handle, so the name becomes free and can be
    // created again.
    created.reset();
    EXPECT_TRUE(create());
  }
}

// The controller acts on a byte when it takes it from its input buffer: a controller that answers
// takes it in time, one that never answers never does, and a byte sent while the buffer is still
// full is lost either way.
TEST(SimHardware, AByteActsWhenTheControllerTakesIt) {
  const struct {
    std::optional<std::uint32_t> answersAtPoll;
    std::uint8_t commandByte;
  } cases[] = {{3, 0x57}, {std::nullopt, 0x47}};
  // The command byte starts at 0x47. Taking 0xAD sets bit 0x10 and gives 0x57, while a controller
  // that never answers leaves 0x47. Had 0xA7 been taken as well, bit 0x20 would be set too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answersAtPoll.value_or(0));
    Recorder recorder;
    SimHardware hardware({.embeddedController = {.answersAtPoll = c.answersAtPoll}}, recorder);
    auto device = StartDriver(hardware);
    ASSERT_TRUE(device);
    const auto write = [&](std::uint8_t value) {
      Bytes request{0x64, 0, value, 0, 0, 0, 1, 0, 0, 0};
      Bytes output(1);
      std::uint32_t returned = 0;
      device->Control(0x9C432404, request, output, returned);
    };
    write(0xAD);
    write(0xA7);  // no wait for the input buffer in between
    EXPECT_EQ(recorder.events.back(), "kbc.lost 0064 A7");
    EXPECT_EQ(hardware.State().kbcCommandByte, c.commandByte);
  }
}

// Input reaches the host only with both clocks on and both interrupts on.
TEST(SimHardware, InputIsEnabledByClocksAndInterruptsTogether) {
  const struct {
    std::uint8_t commandByte;
    bool enabled;
  } cases[] = {{0x47, true},  {0x03, true},  {0x74, false}, {0x44, false},
               {0x45, false}, {0x46, false}, {0x57, false}, {0x67, false}};
  // Bits 0x10 and 0x20 switch the two clocks off, and bits 0x01 and 0x02 switch the two interrupts
  // on. So 0x47 enables input, 0x57 stops one clock, and 0x45 lacks one interrupt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandByte);
    Recorder recorder;
    SimHardware hardware({}, recorder);
    auto device = StartDriver(hardware);
    ASSERT_TRUE(device);
    const auto write = [&](std::uint16_t port, std::uint8_t value) {
      Bytes request{static_cast<std::uint8_t>(port),
                    static_cast<std::uint8_t>(port >> 8),
                    value,
                    0,
                    0,
                    0,
                    1,
                    0,
                    0,
                    0};
      Bytes output(1);
      std::uint32_t returned = 0;
      device->Control(0x9C432404, request, output, returned);
      hardware.State();  // time passes: the controller takes the byte
    };
    // Command 0x60 makes the next byte on port 0x60 the new command byte, so the order is fixed.
    // The State call inside write lets the controller take the first byte, or the second would be
    // lost.
    write(0x64, 0x60);
    write(0x60, c.commandByte);
    EXPECT_EQ(hardware.State().kbcCommandByte, c.commandByte);
    EXPECT_EQ(hardware.State().kbcInputEnabled, c.enabled);
  }
}

}  // namespace
}  // namespace tarvolin::sim
