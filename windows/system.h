#pragma once
// The Win32 build's one composition: every Win32 part, owned together and handed out as one
// complete sys::System. The SMBIOS table comes from outside, so a test build can read it from a
// file while the shipped program reads the firmware's.

#include "system/system.h"
#include "windows/bios_wmi.h"
#include "windows/devices.h"
#include "windows/digest.h"
#include "windows/disk_encryption.h"
#include "windows/driver.h"
#include "windows/files.h"
#include "windows/machine.h"
#include "windows/processes.h"
#include "windows/registry.h"
#include "windows/resources.h"
#include "windows/scheduled_tasks.h"
#include "windows/signature.h"
#include "windows/status_dialog.h"
#include "windows/xml.h"

namespace tarvolin::win {

class WindowsSystem {
 public:
  explicit WindowsSystem(sys::SmbiosSource& smbios) : smbios_(smbios) {}
  WindowsSystem(const WindowsSystem&) = delete;
  WindowsSystem& operator=(const WindowsSystem&) = delete;

  sys::System System();

  FileSystem files;
  SystemFacts facts;
  Clock clock;
  Sync sync;
  MessageBoxes messageBoxes;
  Shutdown shutdown;
  Processes processes;
  DriverServices drivers;
  DeviceManager devices;
  StatusWindow statusWindow;
  StringResources resources;
  PackageTrust trust;
  DiskEncryption diskEncryption;
  XmlDocuments xml;
  BiosWmi biosWmi;
  ScheduledTasks tasks;
  Registry registry;
  Digests digests;

 private:
  sys::SmbiosSource& smbios_;
};

}  // namespace tarvolin::win
