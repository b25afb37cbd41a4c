#include "support/strings.h"

#include <algorithm>
#include <array>

#include "support/byte_reader.h"
#include "support/update_flags.h"
#include "system/machine.h"
#include "system/resources.h"

namespace tarvolin {

namespace {

struct LanguageGroup {
  std::uint16_t table;
  std::array<std::uint16_t, 20> display;  // unused places are 0
};

// The first group that lists the display language wins: 0x0C07 is found in the third group and
// gives 0x0407. The last group fills all 20 places, so a longer one needs a larger array.
constexpr LanguageGroup kLanguageGroups[] = {
    {0x0404, {0x0404, 0x0C04, 0x1004}},
    {0x0804, {0x0804}},
    {0x0407, {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {0x040C, {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C}},
    {0x0412, {0x0412}},
    {0x0419, {0x0419}},
    {0x0816, {0x0416, 0x0816}},
    {0x0C0A, {0x040A, 0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A,
              0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
};

constexpr std::uint16_t kEnglish = 0x0409;

}  // namespace

std::uint16_t TableLanguageFor(std::uint16_t displayLanguage) {
  // Without this test 0 would match the padding of the first group and return 0x0404.
  if (displayLanguage == 0) return kEnglish;  // 0 also fills the unused places of the groups
  for (const auto& group : kLanguageGroups) {
    if (std::find(group.display.begin(), group.display.end(), displayLanguage) !=
        group.display.end()) {
      return group.table;
    }
  }
  return kEnglish;
}

std::uint16_t SelectStringLanguage(sys::SystemFacts& facts) {
  return TableLanguageFor(facts.GetUserDefaultUILanguage());
}

std::u16string StringFromBlock(std::span<const std::uint8_t> block, unsigned index) {
  // Each entry is a unit count followed by that many units.
  ByteReader reader(block);
  // Entries vary in length, so each earlier count must be read to find the next entry; an empty
  // one takes just its two count bytes.
  for (unsigned skipped = 0; skipped < index; ++skipped) reader.Skip(std::size_t{reader.U16()} * 2);
  const std::uint16_t length = reader.U16();
  ByteReader units(reader.Bytes(std::size_t{length} * 2));
  if (!reader.ok() || length == 0) return {};
  std::u16string text(length, u'\0');
  for (char16_t& unit : text) unit = static_cast<char16_t>(units.U16());
  return text;
}

std::u16string LoadLocalizedString(sys::StringResources& resources, std::uint32_t id,
                                   std::uint16_t language) {
  // Keeps the block number within 16 bits, so the cast below cannot wrap to another block. Id 1000
  // gives block 63, entry 8.
  if (id / 16 + 1 > 0xFFFF) return {};
  const auto block = resources.FindStringBlock(static_cast<std::uint16_t>(id / 16 + 1), language);
  if (!block) return {};
  return StringFromBlock(*block, id % 16);
}

bool MessageBoxesSilenced(const MessageBoxView& view) {
  return view.flags.Has(FLAG_UNATTENDED);
}

// Doesn't look at the flags: MessageBoxFormat tests them beforehand, so a direct call shows the
// box even when unattended.
int ShowMessageBox(const MessageBoxView& view, std::uint32_t style, std::u16string_view caption,
                   std::u16string_view text) {
  return view.boxes.Show(text, caption, style);
}

}  // namespace tarvolin
