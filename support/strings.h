#pragma once
// Localized texts by string id in the language chosen at start-up, and the message box that stays
// silent in unattended mode.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "resources/string_ids.h"
#include "support/format.h"
#include "support/update_flags.h"

namespace tarvolin {

namespace sys {
class MessageBoxes;
class StringResources;
class SystemFacts;
}  // namespace sys

// What a message box needs: where it is shown, and the option word that may silence it.
struct MessageBoxView {
  sys::MessageBoxes& boxes;
  UpdateFlags flags;
};

// The table language for a display language; English for every language without a table.
std::uint16_t TableLanguageFor(std::uint16_t displayLanguage);
// The table language for the user's display language.
std::uint16_t SelectStringLanguage(sys::SystemFacts& facts);

// Entry index (0 to 15) of a string-table block; empty when the entry is empty or does not lie
// inside the block.
std::u16string StringFromBlock(std::span<const std::uint8_t> block, unsigned index);
// The text of an id in exactly that language; empty when the language has no such text.
std::u16string LoadLocalizedString(sys::StringResources& resources, std::uint32_t id,
                                   std::uint16_t language);

bool MessageBoxesSilenced(const MessageBoxView& view);
int ShowMessageBox(const MessageBoxView& view, std::uint32_t style, std::u16string_view caption,
                   std::u16string_view text);

// Under FLAG_UNATTENDED shows nothing and returns 1 (OK); otherwise formats the text and shows it.
template <typename... Args>
int MessageBoxFormat(const MessageBoxView& view, std::uint32_t style, std::u16string_view caption,
                     std::u16string_view format, const Args&... args) {
  if (MessageBoxesSilenced(view)) return 1;
  return ShowMessageBox(view, style, caption, Format(format, args...));
}

}  // namespace tarvolin
