// tarvolin-capture: writes a description of this Windows machine that tarvolin-sim replays, with
// the raw SMBIOS table in a file beside it.
//
//   tarvolin-capture.exe [--redact] [DESCRIPTION.json]
//
// Without a name the description is machine.json in the current folder; the table is the
// description's name with .smbios.bin in place of .json.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "system/files.h"
#include "system/system.h"
#include "tools/capture/capture.h"
#include "windows/files.h"
#include "windows/smbios_source.h"
#include "windows/system.h"
#include "windows/system_library.h"

namespace {

using tarvolin::ToUtf8;
namespace sys = tarvolin::sys;

constexpr int kExitDone = 0;
// Also returned when the serial numbers cannot all be blanked, in which case no file has been
// written.
constexpr int kExitFailed = 1;
// Returned while the arguments are read, before anything is captured.
constexpr int kExitBadInvocation = 2;

constexpr const char* kUsage = "usage: tarvolin-capture.exe [--redact] [DESCRIPTION.json]\n";

// Called before the capture, so the user reads what is collected first. With --help it reflects
// just the arguments already read: "--redact --help" shows the redacted wording, "--help --redact"
// does not.
void SayWhatIsCollected(bool redact) {
  std::printf(
      "tarvolin-capture collects what the BIOS update reads of this machine, for tarvolin-sim:\n"
      "  the Windows version and WOW64, the UI language, administrator rights, whether TEMP is\n"
      "  set, the free disk space, the power status, the raw SMBIOS table and the mouse devices\n"
      "  with their states.\n"
      "%s"
      "It changes nothing on this machine and loads no driver.\n",
      redact
          ? "  The serial numbers of the system, baseboard and enclosure are blanked (--redact).\n"
          : "  The SMBIOS table holds the machine's serial numbers; --redact blanks them.\n");
  // Shows the text before the capture starts, even when the output goes to a pipe and is buffered.
  std::fflush(stdout);
}

// The table's file name: the description's name with ".smbios.bin" in place of ".json".
std::u16string TableNameFor(std::u16string_view descriptionName) {
  // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "out\\pc.JSON" becomes "pc.JSON" and in the end "pc.smbios.bin".
  std::u16string name(descriptionName.substr(descriptionName.find_last_of(u"\\/") + 1));
  // The size test keeps the subtraction from wrapping on short names. A name that is just ".json"
  // is not cut and gives ".json.smbios.bin".
  if (name.size() > 5 &&
      tarvolin::EqualsIgnoreCase(std::u16string_view(name).substr(name.size() - 5), u".json")) {
    name.resize(name.size() - 5);
  }
  return name + u".smbios.bin";
}

std::u16string Beside(std::u16string_view descriptionPath, std::u16string_view name) {
  // The separator stays with the folder part, so the name can be appended as it is. Without a
  // separator the folder part is empty and the file goes to the current folder.
  const std::size_t slash = descriptionPath.find_last_of(u"\\/");
  std::u16string path(slash == std::u16string_view::npos ? std::u16string_view()
                                                         : descriptionPath.substr(0, slash + 1));
  return path + std::u16string(name);
}

bool WriteWholeFile(sys::FileSystem& files, std::u16string_view path,
                    std::span<const std::uint8_t> bytes) {
  sys::OpenRequest request;
  request.access = sys::Access::kWrite;
  request.share = sys::Share::kNone;
  // Replaces a description or table left by an earlier capture.
  request.disposition = sys::Disposition::kCreateAlways;
  request.refuseLinks = true;
  std::uint32_t error = 0;
  const auto file = files.OpenFile(path, request, error);
  if (!file) {
    std::fprintf(stderr, "tarvolin-capture: cannot create %s (error %u)\n", ToUtf8(path).c_str(),
                 static_cast<unsigned>(error));
    return false;
  }
  if (!file->Write(bytes)) {
    std::fprintf(stderr, "tarvolin-capture: cannot write %s\n", ToUtf8(path).c_str());
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Run from a downloads folder too, where a planted library must not be loaded.
  tarvolin::win::RestrictLibrarySearch();
  bool redact = false;
  std::u16string description;
  for (int index = 1; index < argc; ++index) {
    // wchar_t has 16 bits on Windows but is a different type from char16_t, so the units are
    // copied one by one through the iterator pair.
    const std::u16string argument(argv[index],
                                  argv[index] + std::char_traits<wchar_t>::length(argv[index]));
    if (argument == u"--redact") {
      redact = true;
    } else if (argument == u"--help" || argument == u"-h" || argument == u"/?") {
      std::printf("%s", kUsage);
      SayWhatIsCollected(redact);
      // Leaves at once, so arguments after --help are not looked at.
      return kExitDone;
    } else if (argument.starts_with(u"-") || !description.empty()) {
      std::fprintf(stderr, "tarvolin-capture: unexpected argument %s\n%s", ToUtf8(argument).c_str(),
                   kUsage);
      return kExitBadInvocation;
    } else {
      // An empty argument leaves description empty, so the default name below still applies.
      description = argument;
    }
  }
  if (description.empty()) description = u"machine.json";
  SayWhatIsCollected(redact);

  // Declared before parts, which is built on it, so it is also destroyed after parts.
  tarvolin::win::FirmwareSmbiosSource smbios;
  tarvolin::win::WindowsSystem parts(smbios);
  tarvolin::win::FileSystem& files = parts.files;
  tarvolin::capture::CapturedMachine machine = tarvolin::capture::CaptureMachine(parts.System());

  const std::u16string tableName = TableNameFor(description);
  if (machine.smbios.availability == sys::SmbiosAvailability::kTable) {
    // Blanks the bytes in place before they are written, so the file gets the redacted table. A
    // failure ends the program before either file is created.
    if (redact && !tarvolin::capture::RedactSerialNumbers(machine.smbios.bytes)) {
      std::fprintf(stderr,
                   "tarvolin-capture: the SMBIOS table cannot be walked to its end, so its serial "
                   "numbers cannot all be found; nothing was written\n");
      return kExitFailed;
    }
    // The description stores just the table's name, so the two files can be moved together.
    const std::u16string tablePath = Beside(description, tableName);
    // The table goes first: if it cannot be written, no description is left that names it.
    if (!WriteWholeFile(files, tablePath, machine.smbios.bytes)) return kExitFailed;
    std::printf("wrote %s (%zu bytes of SMBIOS table)\n", ToUtf8(tablePath).c_str(),
                machine.smbios.bytes.size());
  } else {
    // Not a failure: the description is still written, without a table file, and the program can
    // end with kExitDone.
    std::printf("no SMBIOS table: %s\n",
                machine.smbios.availability == sys::SmbiosAvailability::kNoTable
                    ? "the firmware gave none"
                    : "the firmware table could not be read");
  }
  const std::string text = tarvolin::capture::DescribeMachine(machine, ToUtf8(tableName));
  // Views the text as bytes without copying; text must live until the call returns. Its size
  // leaves out the closing zero.
  if (!WriteWholeFile(files, description,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    return kExitFailed;
  }
  std::printf("wrote %s\n", ToUtf8(description).c_str());
  return kExitDone;
}
