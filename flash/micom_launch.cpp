#include "flash/bios_updater.h"
#include "flash/flash_command.h"
#include "flash/tool_launch.h"

namespace tarvolin {

bool BiosUpdater::UpdateMicom(std::u16string_view workFolder) {
  constexpr ToolLogTexts kMicomLogTexts{u"MICOM command : %s", u"MICOM update process fail %x"};
  return RunTool(ports_.tools, ports_.packageOptions.flags, workFolder,
                 BuildMicomCommandLine(newBios), kMicomLogTexts);
}

}  // namespace tarvolin
