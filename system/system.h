#pragma once
// Everything the core asks of the operating system and the hardware, as one set of interfaces.
// Each build (Windows, simulated machine) supplies an implementation of every member.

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

struct System {
  FileSystem* files = nullptr;
  SystemFacts* facts = nullptr;
  Clock* clock = nullptr;
  Sync* sync = nullptr;
  MessageBoxes* messageBoxes = nullptr;
  Shutdown* shutdown = nullptr;
  Processes* processes = nullptr;
  SmbiosSource* smbios = nullptr;
  DriverServices* drivers = nullptr;
  DeviceManager* devices = nullptr;
  StatusWindow* statusWindow = nullptr;
  StringResources* resources = nullptr;
  PackageTrust* trust = nullptr;
  DiskEncryption* diskEncryption = nullptr;
  XmlDocuments* xml = nullptr;
  BiosWmi* biosWmi = nullptr;
  ScheduledTasks* tasks = nullptr;
  Registry* registry = nullptr;
};

}  // namespace tarvolin::sys
