#pragma once
// The BIOS's WMI method through COM: IWbemLocator, IWbemServices of "ROOT\WMI" and the method
// "CallQabiFunction" of the class "WmiAcpiMethod".

#include "system/bios_wmi.h"

namespace tarvolin::win {

class BiosWmi : public sys::BiosWmi {
 public:
  std::unique_ptr<sys::AcpiMethodConnection> ConnectAcpiMethod() override;
};

}  // namespace tarvolin::win
