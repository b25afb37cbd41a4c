#pragma once
// The raw SMBIOS table of the running Windows machine, from the firmware table provider 'RSMB'.

#include "system/smbios_source.h"

namespace tarvolin::win {

class FirmwareSmbiosSource : public sys::SmbiosSource {
 public:
  sys::SmbiosRawTable ReadRawTable() override;
};

}  // namespace tarvolin::win
