/*
 * Gathers the texts of nine languages into one constant table and hands it out as a view. The
 * included lists expand LOCALIZED_TEXT, which stamps an entry with the language defined just
 * before its list.
 */
#include "resources/localized_texts.h"

namespace tarvolin {

namespace {

// TEXT_LANGUAGE expands where an entry is used, not here. The empty u"" literal joins the plain
// literal after it into UTF-16.
#define LOCALIZED_TEXT(id, text) {TEXT_LANGUAGE, id, u"" text},

constexpr LocalizedText kTexts[] = {
#define TEXT_LANGUAGE 0x0404
#include "resources/texts_0404.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0407
#include "resources/texts_0407.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0409
#include "resources/texts_0409.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x040C
#include "resources/texts_040C.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0412
#include "resources/texts_0412.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0419
#include "resources/texts_0419.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0804
#include "resources/texts_0804.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0816
#include "resources/texts_0816.inc"
#undef TEXT_LANGUAGE
#define TEXT_LANGUAGE 0x0C0A
#include "resources/texts_0C0A.inc"
#undef TEXT_LANGUAGE
};

#undef LOCALIZED_TEXT

}  // namespace

std::span<const LocalizedText> LocalizedTexts() {
  // The table is static, so the view never dangles.
  return kTexts;
}

}  // namespace tarvolin
