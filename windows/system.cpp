/*
 * Fills a sys::System with the Win32 parts a WindowsSystem owns, plus the SMBIOS source its
 * constructor was given.
 */
#include "windows/system.h"

#include "system/smbios_source.h"

namespace tarvolin::win {

sys::System WindowsSystem::System() {
  // Designated initializers must follow the declaration order of the members, so a new part takes
  // the same place here as there.
  return {.files = files,
          .facts = facts,
          .clock = clock,
          .sync = sync,
          .messageBoxes = messageBoxes,
          .shutdown = shutdown,
          .processes = processes,
          .smbios = smbios_,
          .drivers = drivers,
          .devices = devices,
          .statusWindow = statusWindow,
          .resources = resources,
          .trust = trust,
          .diskEncryption = diskEncryption,
          .xml = xml,
          .biosWmi = biosWmi,
          .tasks = tasks,
          .registry = registry,
          .digests = digests};
}

}  // namespace tarvolin::win
