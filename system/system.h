#pragma once
// Everything the core asks of the operating system and the hardware, as one set of interfaces.
// Each build (Windows, simulated machine) supplies an implementation of every member: a member is a
// reference, so a composition that leaves one out does not compile.

namespace tarvolin::sys {

class FileSystem;
class SystemFacts;
class Clock;
class Sync;
class MessageBoxes;
class Shutdown;
class Processes;
class SmbiosSource;     // system/smbios_source.h
class DriverServices;   // system/driver.h
class DeviceManager;    // system/devices.h
class StatusWindow;     // system/status_window.h
class StringResources;  // system/resources.h
class PackageTrust;     // system/signature.h
class DiskEncryption;   // system/disk_encryption.h
class XmlDocuments;     // system/xml.h
class BiosWmi;          // system/bios_wmi.h
class ScheduledTasks;   // system/scheduled_tasks.h
class Registry;         // system/registry.h
class Digests;          // system/digest.h

// A reference that can be reseated: built only from an object, never empty, and assignable so a
// test can put a stand-in in place of one member of a complete system.
template <typename T>
class Ref {
 public:
  Ref(T& target) : target_(&target) {}  // NOLINT(google-explicit-constructor)
  Ref(T&&) = delete;

  T& get() const { return *target_; }
  T& operator*() const { return *target_; }
  T* operator->() const { return target_; }

 private:
  T* target_;
};

struct System {
  Ref<FileSystem> files;
  Ref<SystemFacts> facts;
  Ref<Clock> clock;
  Ref<Sync> sync;
  Ref<MessageBoxes> messageBoxes;
  Ref<Shutdown> shutdown;
  Ref<Processes> processes;
  Ref<SmbiosSource> smbios;
  Ref<DriverServices> drivers;
  Ref<DeviceManager> devices;
  Ref<StatusWindow> statusWindow;
  Ref<StringResources> resources;
  Ref<PackageTrust> trust;
  Ref<DiskEncryption> diskEncryption;
  Ref<XmlDocuments> xml;
  Ref<BiosWmi> biosWmi;
  Ref<ScheduledTasks> tasks;
  Ref<Registry> registry;
  Ref<Digests> digests;
};

}  // namespace tarvolin::sys
