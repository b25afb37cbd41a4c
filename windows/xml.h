#pragma once
// The XML reader of Windows: XmlLite, loaded from the system folder only, with document type
// declarations prohibited and no resolver; files opened as read-only streams.

#include "system/xml.h"

namespace tarvolin::win {

class XmlDocuments : public sys::XmlDocuments {
 public:
  std::unique_ptr<sys::XmlStream> OpenReadStream(std::u16string_view path,
                                                 std::int32_t& status) override;
  std::unique_ptr<sys::XmlReader> CreateReader(std::int32_t& status) override;
};

}  // namespace tarvolin::win
