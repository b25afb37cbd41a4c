#pragma once
// The XML reader of Windows: XmlLite, loaded from the system folder only, with document type
// declarations prohibited and no resolver; files opened as read-only streams.

#include "system/xml.h"

namespace tarvolin::win {

class XmlDocuments : public sys::XmlDocuments {
 public:
  XmlDocuments() = default;
  ~XmlDocuments() override;
  XmlDocuments(const XmlDocuments&) = delete;
  XmlDocuments& operator=(const XmlDocuments&) = delete;

  std::unique_ptr<sys::XmlStream> OpenReadStream(std::u16string_view path,
                                                 std::int32_t& status) override;
  // Every reader must be gone before this object is: the library stays loaded while it lives.
  std::unique_ptr<sys::XmlReader> CreateReader(std::int32_t& status) override;

 private:
  void* module_ = nullptr;  // HMODULE of xmllite.dll
};

}  // namespace tarvolin::win
