#include "simulated/sim_driver_service.h"

#include "support/byte_reader.h"
#include "support/text.h"
#include "system/driver.h"
#include "system/files.h"

namespace tarvolin::sim {
namespace {

using namespace sys::qbiosio;

constexpr std::uint32_t kErrorDriverBlocked = 1275;

}  // namespace

class SimDriverServices::Service : public sys::Service {
 public:
  explicit Service(SimDriverServices& drivers)
      : drivers_(drivers), generation_(drivers.serviceGeneration_) {
    ++drivers_.serviceHandles_;
  }
  ~Service() override {
    // An outdated handle must neither change the handle count nor remove a later service.
    if (!Valid()) return;
    --drivers_.serviceHandles_;
    RemoveIfDeleted();
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool Stop() override {
    drivers_.recorder_.Event("service.stop QBIOSIO");
    if (!Valid() || !drivers_.serviceRunning_) return false;
    // A driver does not unload while a handle to its device is open.
    if (drivers_.deviceOpen_) {
      drivers_.recorder_.Event("service.stop QBIOSIO refused: device open");
      return false;
    }
    drivers_.serviceRunning_ = false;
    drivers_.loadedImage_.reset();
    return true;
  }

  bool Delete() override {
    drivers_.recorder_.Event("service.delete QBIOSIO");
    if (!Valid() || drivers_.serviceMarkedForDelete_) return false;
    // Only marked: the service goes once it is stopped and its last handle is closed.
    drivers_.serviceMarkedForDelete_ = true;
    return true;
  }

  bool Start(std::uint32_t& error) override {
    drivers_.recorder_.Event("service.start QBIOSIO");
    if (!Valid()) {
      error = sys::error::kServiceDoesNotExist;
    } else if (drivers_.serviceMarkedForDelete_) {
      error = sys::error::kServiceMarkedForDelete;
    } else if (drivers_.faults_.startFailures > 0) {
      --drivers_.faults_.startFailures;
      error = kErrorDriverBlocked;
    } else if (drivers_.serviceRunning_) {
      error = sys::error::kServiceAlreadyRunning;
    } else if (drivers_.files_ && !drivers_.LoadImage()) {
      error = sys::error::kFileNotFound;
    } else {
      drivers_.serviceRunning_ = true;
      return true;
    }
    drivers_.recorder_.Event("service.start QBIOSIO failed " + Hex(error, 1));
    return false;
  }

 private:
  bool Valid() const { return drivers_.ServiceIs(drivers_.serviceName_, generation_); }

  // Runs only when a handle closes. After delete, stop and closing the last handle the service is
  // gone; if that handle closes while the driver still runs, the service stays installed and
  // marked until a later handle stops it and closes.
  void RemoveIfDeleted() {
    if (drivers_.serviceMarkedForDelete_ && !drivers_.serviceRunning_ &&
        drivers_.serviceHandles_ == 0) {
      drivers_.RemoveService();
    }
  }

  SimDriverServices& drivers_;
  std::uint32_t generation_;
};

class SimDriverServices::Manager : public sys::ServiceManager {
 public:
  explicit Manager(SimDriverServices& drivers) : drivers_(drivers) {}

  std::unique_ptr<sys::Service> OpenExistingService(std::u16string_view name,
                                                    std::uint32_t& error) override {
    drivers_.recorder_.Event("service.open " + ToUtf8(name));
    // Passing the current generation leaves only the name and the installed flag to decide, so a
    // service marked for deletion can still be opened, for example to stop it.
    if (!drivers_.ServiceIs(name, drivers_.serviceGeneration_)) {
      error = sys::error::kServiceDoesNotExist;
      return nullptr;
    }
    return std::make_unique<Service>(drivers_);
  }

  std::unique_ptr<sys::Service> CreateKernelDriverService(std::u16string_view name,
                                                          std::u16string_view displayName,
                                                          std::u16string_view binaryPath,
                                                          std::uint32_t& error) override {
    drivers_.recorder_.Event("service.create " + ToUtf8(name) + " " + ToUtf8(binaryPath));
    // An injected failure comes before the name check, so even a request with wrong names uses one
    // up.
    if (drivers_.faults_.createFailures > 0) {
      --drivers_.faults_.createFailures;
      error = sys::error::kAccessDenied;
    } else if (name != drivers_.serviceName_ || displayName != drivers_.serviceName_) {
      error = sys::error::kInvalidParameter;
    } else if (drivers_.serviceInstalled_) {
      error = drivers_.serviceMarkedForDelete_ ? sys::error::kServiceMarkedForDelete
                                               : sys::error::kServiceExists;
    } else {
      drivers_.serviceInstalled_ = true;
      // A new service starts out stopped; Start later looks for the binary at the path kept here.
      drivers_.serviceRunning_ = false;
      drivers_.binaryPath_ = std::u16string(binaryPath);
      return std::make_unique<Service>(drivers_);
    }
    drivers_.recorder_.Event("service.create failed " + Hex(error, 1));
    return nullptr;
  }

 private:
  SimDriverServices& drivers_;
};

class SimDriverServices::Device : public sys::Device {
 public:
  explicit Device(SimDriverServices& drivers) : drivers_(drivers) { drivers_.deviceOpen_ = true; }
  ~Device() override {
    drivers_.deviceOpen_ = false;
    drivers_.recorder_.Event("device.close");
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t& bytesReturned) override {
    return drivers_.Control(code, input, output, bytesReturned);
  }

  bool ReadGrantees(std::vector<std::u16string>& grantees, std::uint32_t& error) override {
    if (!drivers_.faults_.deviceGrantees) {
      error = sys::error::kAccessDenied;
      return false;
    }
    grantees = *drivers_.faults_.deviceGrantees;
    return true;
  }

 private:
  SimDriverServices& drivers_;
};

SimDriverServices::SimDriverServices(const DriverFaults& faults, SimPortBus& ports,
                                     SimPhysicalMemory& memory, Recorder& recorder,
                                     sys::FileSystem* files)
    : faults_(faults), ports_(ports), memory_(memory), recorder_(recorder), files_(files) {
  // Begins with the service already running, so creating it fails as existing until it has been
  // stopped, deleted and its handles closed.
  if (faults_.serviceLeftInstalled) {
    serviceInstalled_ = true;
    serviceRunning_ = true;
    binaryPath_ = u"C:\\Windows\\Temp\\__Quorvel_Update\\QBIOSIO32.sys";
  }
}

std::unique_ptr<sys::ServiceManager> SimDriverServices::OpenServiceManager(std::uint32_t& error) {
  if (faults_.managerOpenFailures > 0) {
    --faults_.managerOpenFailures;
    error = sys::error::kAccessDenied;
    recorder_.Event("service.manager.open failed");
    return nullptr;
  }
  recorder_.Event("service.manager.open");
  return std::make_unique<Manager>(*this);
}

std::unique_ptr<sys::Device> SimDriverServices::OpenDevice(std::u16string_view path,
                                                           std::uint32_t& error) {
  recorder_.Event("device.open " + ToUtf8(path));
  if (faults_.deviceOpenFailures > 0) {
    --faults_.deviceOpenFailures;
    error = sys::error::kFileNotFound;
  } else if (path != kDevicePath || !serviceRunning_) {
    // A stopped driver has no device, so the answer is the same as for a wrong path.
    error = sys::error::kFileNotFound;
  } else if (deviceOpen_) {
    error = sys::error::kAccessDenied;  // opened without sharing
  } else {
    return std::make_unique<Device>(*this);
  }
  recorder_.Event("device.open failed " + Hex(error, 1));
  return nullptr;
}

bool SimDriverServices::ServiceIs(std::u16string_view name, std::uint32_t generation) const {
  return serviceInstalled_ && name == serviceName_ && generation == serviceGeneration_;
}

bool SimDriverServices::LoadImage() {
  if (files_->GetPathKind(binaryPath_) != sys::PathKind::kFile) return false;
  // The system holds a loaded driver's file open until the driver is stopped, so that it can be
  // neither deleted nor changed meanwhile.
  std::uint32_t error = 0;
  loadedImage_ = files_->OpenFile(
      binaryPath_, {sys::Access::kRead, sys::Share::kRead, sys::Disposition::kOpenExisting, true},
      error);
  return loadedImage_ != nullptr;
}

void SimDriverServices::RemoveService() {
  serviceInstalled_ = false;
  serviceMarkedForDelete_ = false;
  binaryPath_.clear();
  ++serviceGeneration_;
}

bool SimDriverServices::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  // The call is logged before faults and decoding, so failed and rejected calls also appear, with
  // their input and output size.
  ControlCall& call = controlCalls_.emplace_back();
  call.code = code;
  call.input.assign(input.begin(), input.end());
  call.outputSize = output.size();
  if (faults_.controlFailures > 0) {
    --faults_.controlFailures;
    recorder_.Event("device.control " + Hex(code, 8) + " failed");
    return false;
  }
  call.accepted = Decode(code, input, output, bytesReturned);
  if (!call.accepted) recorder_.Event("device.control " + Hex(code, 8) + " rejected");
  return call.accepted;
}

bool SimDriverServices::Decode(std::uint32_t code, std::span<const std::uint8_t> input,
                               std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
  ByteReader reader(input);
  switch (code) {
    case kIoctlReadPort:
    case kIoctlWritePort: {
      const std::uint16_t port = reader.U16(0);
      const std::uint32_t value = reader.U32(2);
      const std::uint32_t count = reader.U32(6);
      // The input is exactly 10 bytes: port at 0, value at 2, count at 6. Reads need the value
      // field too, though it is ignored. The fields are read before the length is tested, so
      // nothing may act on them before this check.
      if (input.size() != 10 || output.size() != 1 || !reader.ok() || count != 1) return false;
      if (code == kIoctlReadPort) {
        output[0] = ports_.Read(port);
      } else {
        // A value such as 0x100 is rejected rather than cut to 0, and the bus is not touched.
        if (value > 0xFF) return false;
        ports_.Write(port, static_cast<std::uint8_t>(value));
      }
      bytesReturned = 1;
      return true;
    }
    case kIoctlReadPhysical: {
      const std::uint64_t address = reader.U64(0);
      // The input holds just the address; the size of the output buffer sets how many bytes are
      // read.
      if (input.size() != 8 || output.empty() || !reader.ok()) return false;
      memory_.Read(address, output);
      recorder_.Event("physical.read " + Hex(address, 8) + " " + Hex(output.size(), 1));
      bytesReturned = static_cast<std::uint32_t>(output.size());
      return true;
    }
    case kIoctlWritePhysical: {
      const std::uint64_t address = reader.U64(0);
      const std::span<const std::uint8_t> data = reader.Bytes(reader.Remaining());
      // At least one data byte must follow the 8-byte address, and the output must be as long as
      // the data: 4 data bytes need a 4-byte output. Checking before the write keeps a rejected
      // call from changing memory.
      if (input.size() <= 8 || output.size() != data.size() || !reader.ok()) return false;
      memory_.Write(address, data);
      // The written bytes are echoed to the caller, which is why the sizes have to match.
      std::copy(data.begin(), data.end(), output.begin());
      recorder_.Event("physical.write " + Hex(address, 8) + " " + Hex(data.size(), 1));
      bytesReturned = static_cast<std::uint32_t>(output.size());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace tarvolin::sim
