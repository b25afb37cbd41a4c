#pragma once
// The simulated service manager with the QBIOSIO kernel driver, and the driver's device, which
// turns control calls into port and physical-memory accesses.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulated/recorder.h"
#include "simulated/sim_physical_memory.h"
#include "simulated/sim_port_bus.h"
#include "system/driver.h"
#include "system/files.h"

namespace tarvolin::sim {

// Failures the service manager and the device give before they work; each count is used up by
// that many calls.
struct DriverFaults {
  std::uint32_t managerOpenFailures = 0;
  std::uint32_t createFailures = 0;
  std::uint32_t startFailures = 0;
  std::uint32_t deviceOpenFailures = 0;
  std::uint32_t controlFailures = 0;  // control calls refused (a large count: a dead driver)
  bool serviceLeftInstalled = false;  // a QBIOSIO service from an earlier run is registered
  // Not a failure but the device's access list: who it lets in, by security identifier; nullopt
  // when its security cannot be read (ERROR_ACCESS_DENIED).
  std::optional<std::vector<std::u16string>> deviceGrantees =
      std::vector<std::u16string>{u"S-1-5-32-544", u"S-1-5-18"};
};

// A control call as the device received it.
struct ControlCall {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
  std::size_t outputSize = 0;
  bool accepted = false;
};

class SimDriverServices : public sys::DriverServices {
 public:
  // files, when given, is where the service start looks for the driver file.
  SimDriverServices(const DriverFaults& faults, SimPortBus& ports, SimPhysicalMemory& memory,
                    Recorder& recorder, sys::FileSystem* files);

  std::unique_ptr<sys::ServiceManager> OpenServiceManager(std::uint32_t& error) override;
  std::unique_ptr<sys::Device> OpenDevice(std::u16string_view path, std::uint32_t& error) override;

  bool serviceInstalled() const { return serviceInstalled_; }
  bool serviceRunning() const { return serviceRunning_; }
  bool deviceOpen() const { return deviceOpen_; }
  const std::vector<ControlCall>& controlCalls() const { return controlCalls_; }
  const std::u16string& binaryPath() const { return binaryPath_; }  // empty when none

 private:
  class Service;
  class Manager;
  class Device;

  bool ServiceIs(std::u16string_view name, std::uint32_t generation) const;
  // Opens the driver file as the system does while the driver runs; false when it is no file.
  bool LoadImage();
  void RemoveService();
  bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t& bytesReturned);
  bool Decode(std::uint32_t code, std::span<const std::uint8_t> input,
              std::span<std::uint8_t> output, std::uint32_t& bytesReturned);

  DriverFaults faults_;
  SimPortBus& ports_;
  SimPhysicalMemory& memory_;
  Recorder& recorder_;
  sys::FileSystem* files_;

  const std::u16string serviceName_ = u"QBIOSIO";
  bool serviceInstalled_ = false;
  bool serviceRunning_ = false;
  bool serviceMarkedForDelete_ = false;
  std::uint32_t serviceHandles_ = 0;  // open handles to the current service
  std::uint32_t serviceGeneration_ = 0;
  std::u16string binaryPath_;
  std::unique_ptr<sys::File> loadedImage_;  // held while the driver runs
  bool deviceOpen_ = false;
  std::vector<ControlCall> controlCalls_;
};

}  // namespace tarvolin::sim
