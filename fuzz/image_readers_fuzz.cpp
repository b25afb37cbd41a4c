// Every image reader over arbitrary bytes: none may read outside the image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "flash/bios_updater.h"
#include "flash/image_inspection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that a read one past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const std::span<const std::uint8_t> image(copy);
  tarvolin::BiosFileInfo info{};
  tarvolin::ReadQvlBlock(image, info);
  for (const tarvolin::SystemType type :
       {tarvolin::SYSTEM_TYPE_DT, tarvolin::SYSTEM_TYPE_PORTABLE, tarvolin::SYSTEM_TYPE_LAPTOP,
        tarvolin::SYSTEM_TYPE_AIO}) {
    tarvolin::BiosFileInfo fid{};
    tarvolin::ReadFidBlock(image, type, fid);
  }
  tarvolin::BiosFileInfo devel{};
  tarvolin::ReadDevelRevision(image, devel);
  tarvolin::ReadPhoenixCoreVersion(image);
  tarvolin::FindMarker(image, "QVLWUP");
  return 0;
}
