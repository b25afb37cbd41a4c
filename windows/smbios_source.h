#pragma once
// The raw SMBIOS table of the running Windows machine, from the firmware table provider 'RSMB'.

#include <cstddef>

#include "system/smbios_source.h"

namespace tarvolin::win {

class FirmwareSmbiosSource : public sys::SmbiosSource {
 public:
  // The first call reads into firstRead bytes, which hold the tables of ordinary machines; only a
  // larger table costs a second call.
  explicit FirmwareSmbiosSource(std::size_t firstRead = 64 * 1024) : firstRead_(firstRead) {}

  sys::SmbiosRawTable ReadRawTable() override;

 private:
  std::size_t firstRead_;
};

}  // namespace tarvolin::win
