// Every use the probes get wrong, written the right way: this file must compile, so that a probe
// fails for its own line and not for a header it cannot reach.
#include "prelude.h"

namespace tarvolin::probe {

void Control(Values& v) {
  v.options.micomVendor = MICOM_VENDOR_ENE_KB3930;
  v.options.updateMethod = METHOD_DIRECT;
  v.info.biosVendor = BIOS_VENDOR_AMI_EFI;
  v.info.systemType = SYSTEM_TYPE_DT;
  v.code = RETURN_FAIL_MODEL;
  v.options.flags |= FLAG_UNATTENDED;
  v.options.optionBits = OPTION_FORCE | OPTION_NO_POWER_CHECK;
  const bool silent = v.options.flags.Has(FLAG_SILENT) || v.options.optionBits.Has(OPTION_FORCE);
  const std::uint32_t seen =
      ToNumber(v.code) + v.options.flags.bits() + ToNumber(v.info.biosVendor);
  v.info.micomVendor = static_cast<MicomVendor>(seen + (silent ? 1 : 0));  // a number from a file
  if (!v.driver.Open()) return;
  const std::optional<ResultCode> failed = v.updater.FlashBios(u"", 0);
  if (failed) v.code = *failed;
  v.window.SetStatusItem(sys::kItemMicomBullet, sys::kBitmapCheck);
  v.window.ShowStatusItem(sys::kItemMicomLabel, sys::kShowCommandHide);
  v.window.SetLogo(sys::kBitmapAmiLogo);
  v.window.ShowWindow(sys::kShowCommandShow);
}

}  // namespace tarvolin::probe
