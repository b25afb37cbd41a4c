#include "platform/system_info.h"

#include "platform/smbios.h"
#include "support/log.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kPartNumberMarker = u"QVLPARTN:";
constexpr std::size_t kPartNumberLength = 3;
constexpr std::u16string_view kPhoenixEfiVendor = u"Phoenix Technologies Ltd.";

// Space and the range from tab to carriage return, the white space of the C locale.
bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The leading signed decimal number of a text, as the C library's string-to-integer reads it;
// 0 when it does not start with one.
int LeadingNumber(std::u16string_view text) {
  std::size_t index = 0;
  while (index < text.size() && IsBlank(text[index])) ++index;
  bool negative = false;
  if (index < text.size() && (text[index] == u'+' || text[index] == u'-')) {
    negative = text[index] == u'-';
    ++index;
  }
  int value = 0;
  // Stops at the first character that is no digit, so 08/ gives 8. The value is not checked for
  // overflow; the date fields passed in have at most four characters.
  for (; index < text.size() && text[index] >= u'0' && text[index] <= u'9'; ++index) {
    value = value * 10 + (text[index] - u'0');
  }
  return negative ? -value : value;
}

std::u16string_view Characters(std::u16string_view text, std::size_t first, std::size_t count) {
  // substr throws when first lies past the end. A date of 5 characters asked for its year at 6
  // gives an empty view instead, which LeadingNumber reads as 0.
  if (first >= text.size()) return {};
  return text.substr(first, count);
}

}  // namespace

bool SystemInfo::Collect(SmbiosTable& table, sys::SmbiosSource& source, sys::SystemFacts& facts,
                         AppLog& log) {
  *this = SystemInfo{};
  bool result = false;

  SmbiosOemStrings oem;
  if (!table.ReadOemStrings(source, facts, oem)) {
    log.Write(u"Fail Smbios type 11 through WMI insterface");
  } else if (oem.count == 0) {
    log.Write(u"Current System doesn't have Part number in oem string");
  } else {
    for (std::size_t index = 0; index < oem.strings.size(); ++index) {
      const std::u16string_view text = oem.strings[index];
      log.Write(u"OEM String[%d] : %s", static_cast<int>(index), text);
      if (StartsWithIgnoreCase(text, kPartNumberMarker)) {
        partNumber.Assign(Characters(text, kPartNumberMarker.size(), kPartNumberLength));
        log.Write(u"Part number : %s", partNumber.View());
        result = true;
        break;
      }
    }
    if (!result) log.Write(u"Current System doesn't have Part number in oem string");
  }

  SmbiosBiosInformation bios;
  if (!table.ReadBiosInformation(source, facts, bios)) {
    log.Write(u"Fail Smbios type 0 through WMI insterface");
    return false;
  }
  log.Write(u"BIOS Vendor : %s", bios.vendor);
  biosVendor = bios.vendor == kPhoenixEfiVendor ? BIOS_VENDOR_PHOENIX_EFI : BIOS_VENDOR_AMI_EFI;

  const std::u16string_view date = bios.releaseDate;
  releaseYear = static_cast<std::uint16_t>(LeadingNumber(Characters(date, 6, 4)));
  releaseMonth = static_cast<std::uint8_t>(LeadingNumber(Characters(date, 0, 2)));
  releaseDay = static_cast<std::uint8_t>(LeadingNumber(Characters(date, 3, 2)));
  log.Write(u"BIOS Release date : %d-%d-%d", static_cast<int>(releaseYear),
            static_cast<int>(releaseMonth), static_cast<int>(releaseDay));

  biosVersion.Assign(bios.version);
  log.Write(u"BIOS Version : %s", biosVersion.View());

  std::u16string product;
  if (!table.ReadSystemInformation(source, facts, product)) {
    log.Write(u"Fail Smbios type 1 through WMI insterface");
    return false;
  }
  log.Write(u"Product name : %s", product);
  productName.Assign(product);

  std::uint8_t enclosure = 0;
  if (!table.ReadSystemEnclosure(source, enclosure)) {
    log.Write(u"Fail Smbios type 3 through WMI insterface");
    return false;
  }
  // Bit 7 is the chassis-lock flag, not part of the kind.
  systemType = static_cast<SystemType>(enclosure & 0x7F);
  log.Write(u"System enclosure type : %s", SystemTypeName(systemType));

  std::u16string manufacturer;
  if (!table.ReadProcessorInformation(source, facts, manufacturer)) {
    log.Write(u"Fail Smbios type 4 through WMI insterface");
    return false;
  }
  log.Write(u"Processor manufacturer : %s", manufacturer);
  cpuIsAmd = manufacturer.find(u"AMD") != std::u16string::npos ? 1 : 0;
  log.Write(cpuIsAmd != 0 ? u"Processor manufacturer : AMD" : u"Processor manufacturer : Intel");

  return result;
}

}  // namespace tarvolin
