// Runs the Win32 implementations of the system interfaces, and the core over them, on a real
// (or Wine's) Windows: one "ok: ..." or "FAIL: ..." line per check, exit status 1 on any failure.
//
//   windows-check.exe [--language XXXX] [--package FOLDER]
//
// --language: the table language (hex) SelectStringLanguage must pick for the user's UI language.
// --package: the program carries a package of the files in FOLDER (packed with --method direct
// --micom ene-kb9010 --options force,no-power-check --extra-args "/sp /rb"); extracting it must
// give them back. Without it, the program carries none.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bios_authorization.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "package/auth_file.h"
#include "package/package.h"
#include "package/package_options.h"
#include "platform/classification.h"
#include "platform/qabi_client.h"
#include "platform/smbios.h"
#include "support/format.h"
#include "support/strings.h"
#include "support/text.h"
#include "support/work_folder.h"
#include "system/digest.h"
#include "system/files.h"
#include "system/processes.h"
#include "system/smbios_source.h"
#include "system/system.h"
#include "tests/windows/checks.h"
#include "tests/windows/devices_check.h"
#include "tests/windows/win32_calls.h"
#include "windows/disk_encryption.h"
#include "windows/files.h"
#include "windows/machine.h"
#include "windows/program.h"
#include "windows/scheduled_tasks.h"
#include "windows/signature.h"
#include "windows/smbios_source.h"
#include "windows/system.h"

namespace tarvolin {
namespace {

// Reports what differs from machine to machine, leaving the failure count alone. The flush gets
// the line out even if a later step ends the process.
void Note(std::u16string_view text) {
  std::printf("note: %s\n", ToUtf8(text).c_str());
  std::fflush(stdout);
}

// Adds a backslash between the parts only where one is missing: "C:\a" and "b" give "C:\a\b", and
// "C:\" and "b" give "C:\b". An empty folder gives the name alone, which is then relative.
std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += name;
  return path;
}

// Takes the length from the view, so a literal's closing zero is left out: "0123456789" writes 10
// bytes, which the size checks count on.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string Text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The sizes are compared first because the subtraction is unsigned: with a text shorter than the
// suffix it would wrap round, and substr would throw.
bool EndsWithIgnoreCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// Line ends shown as \r and \n, so that one check stays one line.
std::u16string Escaped(std::string_view bytes) {
  std::u16string text;
  for (const char byte : bytes) {
    if (byte == '\r') {
      text += u"\\r";
    } else if (byte == '\n') {
      text += u"\\n";
    } else {
      // The step through unsigned char matters where char is signed: the byte 0xE9 becomes U+00E9
      // instead of U+FFE9.
      text += static_cast<char16_t>(static_cast<unsigned char>(byte));
    }
  }
  return text;
}

// One line for a whole listing, sorted so that it does not depend on the order the file system
// returns. The file data.bin, the folder Sub and the file Image.ROM give "Image.ROM Sub/
// data.bin", since capitals sort before small letters.
std::u16string Names(const std::vector<sys::DirectoryEntry>& entries) {
  std::vector<std::u16string> names;
  for (const auto& entry : entries) names.push_back(entry.name + (entry.isDirectory ? u"/" : u""));
  std::sort(names.begin(), names.end());
  std::u16string joined;
  for (const auto& name : names) joined += (joined.empty() ? u"" : u" ") + name;
  return joined;
}

// The name must match in case too, and a link does not count as the file or folder it stands for.
bool Has(const std::vector<sys::DirectoryEntry>& entries, std::u16string_view name,
         bool directory) {
  return std::any_of(entries.begin(), entries.end(), [&](const sys::DirectoryEntry& entry) {
    return entry.name == name && entry.isDirectory == directory && !entry.isLink;
  });
}

// An empty file gives an empty text and a file that cannot be mapped gives nullopt, so comparing
// the result with an expected text simply fails for a missing file. The bytes are copied because
// the view ends with this function.
std::optional<std::string> ReadAll(sys::FileSystem& files, std::u16string_view path) {
  auto view = files.MapReadOnly(path);
  if (!view) return std::nullopt;
  return Text(view->Bytes());
}

// Walks one file, data.bin, through its life: created, grown to 12 bytes, reopened, renamed and
// deleted. Each step relies on the state the one before left, so their order matters. Everything
// made here is removed at the end, since Run can remove base only when it is empty.
void CheckFiles(Checks& check, sys::FileSystem& files, std::u16string_view base) {
  constexpr sys::OpenRequest kCreate{sys::Access::kReadWrite, sys::Share::kNone,
                                     sys::Disposition::kCreateAlways, false};
  constexpr sys::OpenRequest kReadExisting{sys::Access::kRead, sys::Share::kRead,
                                           sys::Disposition::kOpenExisting, false};
  const std::u16string data = Join(base, u"data.bin");
  std::uint32_t error = 0;
  {
    // Opened without sharing and kept open to the end of this block; the refused second open below
    // depends on that.
    auto file = files.OpenFile(data, kCreate, error);
    if (!check(file != nullptr, u"create %s (error %u)", data, error)) return;
    const bool written = file->Write(Bytes("0123456789"));
    std::vector<std::uint8_t> buffer(3);
    std::size_t bytesRead = 0;
    const bool read = file->Seek(4) && file->Read(buffer, bytesRead);
    check(written && read && bytesRead == 3 && Text(buffer) == "456",
          u"write 10 bytes, seek to 4, read 3: \"%s\"", Widen(Text(buffer)));
    const auto size = file->Size();
    // After the seek to 4 and the read of 3 bytes the position is 7. Without SeekToEnd the two
    // bytes would overwrite "78" and the size would stay 10 instead of becoming 12.
    const bool appended = file->SeekToEnd() && file->Write(Bytes("AB"));
    const auto grown = file->Size();
    // A planted wrong count: reading at the end of the file must succeed and set it to 0, not
    // merely leave it untouched.
    bytesRead = 99;
    const bool atEnd = file->Read(buffer, bytesRead) && bytesRead == 0;
    check(size == 10u && appended && grown == 12u && atEnd,
          u"size 10, 12 after appending at the end, nothing read there (sizes %u, %u)",
          size.value_or(0), grown.value_or(0));

    std::uint32_t secondError = 0;
    auto second = files.OpenFile(data, kReadExisting, secondError);
    check(second == nullptr && secondError == sys::error::kSharingViolation,
          u"second open of a file held without sharing fails with error 32 (error %u)",
          secondError);
  }
  {
    auto file = files.OpenFile(data, kReadExisting, error);
    // Larger than the 12 bytes in the file, so a single read returns all of them with a short
    // count, and first(bytesRead) cuts off the unused rest before comparing.
    std::vector<std::uint8_t> buffer(64);
    std::size_t bytesRead = 0;
    check(file != nullptr && file->Read(buffer, bytesRead) &&
              Text(std::span(buffer).first(bytesRead)) == "0123456789AB",
          u"reopened after close, the file holds what was written");
    auto other = files.OpenFile(data, kReadExisting, error);
    check(other != nullptr, u"a second reader shares a file opened for shared reading (error %u)",
          error);
  }

  std::uint32_t mkdirError = 0;
  const bool subCreated = files.CreateDirectory(Join(base, u"Sub"), mkdirError);
  auto rom = files.OpenFile(Join(base, u"Image.ROM"), kCreate, error);
  const bool romWritten = rom != nullptr && rom->Write(Bytes("rom"));
  // The file was opened without sharing, so it has to be closed before ReadAll opens it again
  // further down.
  rom.reset();
  check(subCreated && romWritten &&
            files.GetPathKind(Join(base, u"Sub")) == sys::PathKind::kDirectory &&
            files.GetPathKind(data) == sys::PathKind::kFile &&
            files.GetPathKind(Join(base, u"missing")) == sys::PathKind::kMissing,
        u"folder and second file created, path kinds tell file, folder and missing");
  check(!files.CreateDirectory(Join(base, u"Sub"), mkdirError) &&
            mkdirError == sys::error::kAlreadyExists,
        u"creating an existing folder fails with error 183 (error %u)", mkdirError);

  std::vector<sys::DirectoryEntry> all;
  const bool foundAll = files.FindFiles(Join(base, u"*.*"), all);
  check(foundAll && Has(all, u"data.bin", false) && Has(all, u"Image.ROM", false) &&
            Has(all, u"Sub", true),
        u"FindFiles *.* lists files and folder: %s", Names(all));
  // Kept to be restored below: Windows does not remove a folder that is a process's current
  // directory, and base has to go at the end.
  const std::u16string saved = files.GetCurrentDirectory();
  std::vector<sys::DirectoryEntry> roms;
  // The pattern has no folder, so it can find the file only through the current directory. Its
  // small letters against the name Image.ROM also show that matching ignores case.
  const bool foundRoms = files.SetCurrentDirectory(base) && files.FindFiles(u"*.rom", roms);
  check(foundRoms && roms.size() == 1 && roms[0].name == u"Image.ROM",
        u"FindFiles *.rom in the current directory matches Image.ROM only: %s", Names(roms));
  std::vector<sys::DirectoryEntry> none;
  check(!files.FindFiles(u"*.cap", none) && none.empty(), u"FindFiles *.cap finds nothing");
  files.SetCurrentDirectory(saved);

  const std::u16string moved = Join(base, u"moved.bin");
  check(!files.MoveFile(data, Join(base, u"Image.ROM")) && ReadAll(files, data) == "0123456789AB" &&
            ReadAll(files, Join(base, u"Image.ROM")) == "rom",
        u"MoveFile onto an existing file is refused and changes neither");
  {
    // How the program holds its own file from the check to the end of the run.
    auto held = files.OpenFile(data, kReadExisting, error);
    std::uint32_t writeError = 0;
    // This request shares reading and writing, so its own sharing cannot clash with the reader.
    // The refusal must come from what the held handle allows others.
    auto writer = files.OpenFile(
        data, {sys::Access::kWrite, sys::Share::kReadWrite, sys::Disposition::kOpenExisting},
        writeError);
    check(held != nullptr && writer == nullptr && !files.MoveFile(data, moved) &&
              !files.DeleteFile(data) && ReadAll(files, data) == "0123456789AB",
          u"a file held open for reading, shared for reading only, can be neither opened for "
          u"writing (error %u), renamed nor deleted",
          writeError);
  }
  // The same rename that was refused a moment ago. It works now that the held handle is closed,
  // which shows that the handle was what stopped it.
  check(files.MoveFile(data, moved) && files.GetPathKind(data) == sys::PathKind::kMissing,
        u"MoveFile to a free name renames");
  check(!files.MoveFile(data, Join(base, u"again.bin")), u"MoveFile of a missing file fails");

  const auto mapped = ReadAll(files, moved);
  check(mapped == "0123456789AB", u"MapReadOnly gives the file's bytes: \"%s\"",
        Widen(mapped.value_or("<null>")));
  { auto empty = files.OpenFile(Join(base, u"empty.bin"), kCreate, error); }
  // Windows refuses to create a mapping of a file with no bytes, so this case needs handling of
  // its own: an empty view here, against null for the missing file below.
  const auto emptyView = files.MapReadOnly(Join(base, u"empty.bin"));
  check(emptyView != nullptr && emptyView->Bytes().empty(),
        u"MapReadOnly of an empty file gives an empty view");
  check(files.MapReadOnly(Join(base, u"missing")) == nullptr,
        u"MapReadOnly of a missing file is null");

  check(files.DeleteFile(moved) && files.GetPathKind(moved) == sys::PathKind::kMissing,
        u"DeleteFile removes the file");
  auto gone = files.OpenFile(moved, kReadExisting, error);
  check(gone == nullptr && error == sys::error::kFileNotFound,
        u"opening the deleted file fails with error 2 (error %u)", error);
  check(!files.DeleteFile(moved), u"DeleteFile of a missing file fails");
  // The last three things left in base. Their results are not checked here; anything that stays
  // makes the removal of base fail at the end of Run.
  files.DeleteFile(Join(base, u"empty.bin"));
  files.DeleteFile(Join(base, u"Image.ROM"));
  win32::RemoveFolder(Join(base, u"Sub"));

  const std::u16string module = files.GetModuleFileName();
  // Ties the check to the program's file name: started under another name, it fails here.
  check(EndsWithIgnoreCase(module, u"\\windows-check.exe") &&
            files.GetPathKind(module) == sys::PathKind::kFile,
        u"GetModuleFileName names this program: %s", module);
}

// Runs cmd.exe through RunAndWait, which takes the program's path apart from its command line. A
// marker file written by the child shows where it ran, or that nothing ran at all.
void CheckProcesses(Checks& check, sys::FileSystem& files, sys::Processes& processes,
                    std::u16string_view base) {
  const std::u16string system = u"C:\\windows\\system32\\cmd.exe";
  // 300 does not fit in one byte and would come back as 44 if the code were cut to 8 bits. 0 looks
  // like a value nobody set, which is why exitCodeRead is checked as well.
  for (const std::uint32_t code : {3u, 0u, 300u}) {
    const sys::ProcessOutcome outcome = processes.RunAndWait(
        {system, Format(u"cmd.exe /c exit %u", code), sys::kCreateNoWindow, u""});
    check(outcome.created && outcome.exitCodeRead && outcome.exitCode == code,
          u"RunAndWait cmd.exe /c exit %u gives exit code %u (created %u, error %u)", code,
          outcome.exitCode, outcome.created ? 1 : 0, outcome.error);
  }

  // The command names marker.txt without a folder, so the file turns up in base only if the child
  // was started there.
  const sys::ProcessOutcome inFolder = processes.RunAndWait(
      {system, u"cmd.exe /c echo here>marker.txt", sys::kCreateNoWindow, std::u16string(base)});
  const std::u16string marker = Join(base, u"marker.txt");
  check(inFolder.created && inFolder.exitCode == 0 &&
            files.GetPathKind(marker) == sys::PathKind::kFile,
        u"RunAndWait starts the program in the given current directory");
  // Has to be gone before the next part, where a missing marker is the proof that nothing ran.
  files.DeleteFile(marker);

  // The command line alone would start cmd.exe: a missing program must not fall back to it.
  const std::u16string missing[] = {u"C:\\windows\\system32\\no-such-tool.exe",
                                    Join(base, u"no-such-folder\\tool.exe")};
  // The first path lacks only the file and the second the folder too, which Windows reports as
  // errors 2 and 3. Either is accepted for both.
  for (const auto& program : missing) {
    const sys::ProcessOutcome outcome = processes.RunAndWait(
        {program, u"cmd.exe /c echo ran>marker.txt", sys::kCreateNoWindow, std::u16string(base)});
    check(!outcome.created && !outcome.exitCodeRead &&
              (outcome.error == sys::error::kFileNotFound ||
               outcome.error == sys::error::kPathNotFound) &&
              files.GetPathKind(marker) == sys::PathKind::kMissing,
          u"RunAndWait of missing %s fails with error %u and runs nothing", program, outcome.error);
    // Clears a marker left by a wrong start, so that one failure does not cause another in the
    // next round.
    files.DeleteFile(marker);
  }
}

// Reads the same string in several languages. A missing string or a missing language shows as an
// empty text, so the checks need no separate error.
void CheckStrings(Checks& check, RunState& runState,
                  std::optional<std::uint16_t> expectedLanguage) {
  const std::u16string english =
      LoadLocalizedString(*runState.system.resources, IDS_CAPTION_COMPLETE, 0x0409);
  check(english == u"Update Complete", u"string 39 in 0x0409 is \"%s\"", english);
  check(LoadLocalizedString(*runState.system.resources, 5, 0x0409).empty(),
        u"string 5 in 0x0409 is empty");
  const std::u16string german =
      LoadLocalizedString(*runState.system.resources, IDS_CAPTION_COMPLETE, 0x0407);
  // Compared only with the English text, so the German wording may change without touching this
  // check.
  check(!german.empty() && german != english, u"string 39 in 0x0407 is \"%s\"", german);
  check(LoadLocalizedString(*runState.system.resources, IDS_CAPTION_COMPLETE, 0x0413).empty(),
        u"a language without a table (0x0413) has no string 39");
  const std::u16string heading =
      LoadLocalizedString(*runState.system.resources, IDS_STATUS_HEADING, 0x0409);
  check(heading.find(u'\n') != std::u16string::npos && heading.starts_with(u"Please do not"),
        u"string 1 in 0x0409 keeps its line break");

  // The choice is stored in runState, as in a real run, and not merely kept for this check.
  runState.stringLanguage = SelectStringLanguage(*runState.system.facts);
  const std::uint16_t ui = runState.system.facts->GetUserDefaultUILanguage();
  // The UI language belongs to the machine, so the choice can be judged only when the caller says
  // what to expect. Otherwise it is noted.
  if (expectedLanguage) {
    check(runState.stringLanguage == *expectedLanguage,
          u"SelectStringLanguage picks 0x%04X for UI language 0x%04X (expected 0x%04X)",
          runState.stringLanguage, ui, *expectedLanguage);
  } else {
    Note(Format(u"SelectStringLanguage picks 0x%04X for UI language 0x%04X",
                runState.stringLanguage, ui));
  }
  // Holds with or without an expected language: whichever is picked must have a table, or the
  // program would show empty texts.
  check(!LoadLocalizedString(*runState.system.resources, IDS_CAPTION_COMPLETE,
                             runState.stringLanguage)
             .empty(),
        u"the selected language 0x%04X has string 39", runState.stringLanguage);
}

// Judges how the raw table is read, not what it says, since the contents belong to the machine.
void CheckSmbios(Checks& check, RunState& runState) {
  const sys::SmbiosRawTable raw = runState.system.smbios->ReadRawTable();
  const char16_t* availability = raw.availability == sys::SmbiosAvailability::kTable ? u"table"
                                 : raw.availability == sys::SmbiosAvailability::kNoTable
                                     ? u"no table"
                                     : u"unreachable";
  // Bytes may come with the answer kTable and with no other: a table without bytes fails, and so
  // do bytes alongside "no table" or "unreachable".
  check(
      raw.availability == sys::SmbiosAvailability::kTable ? !raw.bytes.empty() : raw.bytes.empty(),
      u"RSMB source answers: %s, %u bytes", availability, raw.bytes.size());
  // A first buffer smaller than the table: the second call reads it whole.
  const sys::SmbiosRawTable small = win::FirmwareSmbiosSource(16).ReadRawTable();
  check(small.availability == raw.availability && small.bytes == raw.bytes,
        u"RSMB read through a 16-byte first buffer: %u bytes, the same", small.bytes.size());

  SmbiosBiosInformation bios;
  std::u16string product, maker;
  std::uint8_t enclosure = 0;
  const bool loaded = runState.smbiosTable->Load(*runState.system.smbios);
  const bool hasBios = runState.smbiosTable->ReadBiosInformation(*runState.system.smbios,
                                                                 *runState.system.facts, bios);
  const bool hasSystem = runState.smbiosTable->ReadSystemInformation(
      *runState.system.smbios, *runState.system.facts, product);
  const bool hasEnclosure =
      runState.smbiosTable->ReadSystemEnclosure(*runState.system.smbios, enclosure);
  const bool hasProcessor = runState.smbiosTable->ReadProcessorInformation(
      *runState.system.smbios, *runState.system.facts, maker);
  // Noted instead of checked, because a machine may lack any of these structures. Each number
  // before a text tells whether the read succeeded, so an empty text can be told from a missing
  // one.
  Note(Format(
      u"SMBIOS loaded %u; type 0 %u (\"%s\" \"%s\" \"%s\"), type 1 %u (\"%s\"), type 3 %u "
      u"(%u), type 4 %u (\"%s\")",
      loaded ? 1 : 0, hasBios ? 1 : 0, bios.vendor, bios.version, bios.releaseDate,
      hasSystem ? 1 : 0, product, hasEnclosure ? 1 : 0, enclosure, hasProcessor ? 1 : 0, maker));
}

// The tail the program keeps of its command line, as Explorer (quoted path with blanks) and
// scripts start it.
void CheckCommandLineTail(Checks& check) {
  struct Case {
    std::u16string_view commandLine;
    std::u16string_view tail;
  };
  // The blanks between program and tail are dropped, while those inside or after the tail stay, as
  // the fourth case shows with its closing blank. A quote that is never closed makes the whole
  // line the program's path, so nothing is left for the tail.
  constexpr Case kCases[] = {
      {u"P05XYZ.exe /UNATTENDED", u"/UNATTENDED"},
      {u"\"C:\\Users\\A B\\Downloads\\P05XYZ.exe\" /SILENT /NOREBOOT", u"/SILENT /NOREBOOT"},
      {u"\"C:\\My Files\\P05XYZ.exe\"", u""},
      {u"P05XYZ.exe \t  /AUTH=\"C:\\a b.xml\" ", u"/AUTH=\"C:\\a b.xml\" "},
      {u"P05XYZ.exe", u""},
      {u"\"C:\\unterminated quote /A", u""},
  };
  for (const Case& c : kCases) {
    const std::u16string_view tail = win::CommandLineTail(c.commandLine);
    check(tail == c.tail, u"command-line tail of [%s]: [%s]", std::u16string(c.commandLine),
          std::u16string(tail));
  }
}

// SHA-256 from the system's CNG: standard vectors whole and in pieces across the 64-byte blocks,
// and one piece larger than the implementation hands CNG at once.
void CheckDigests(Checks& check, sys::Digests& digests) {
  // The span points into the given text without copying it, so the text must live until the hash
  // is done. The two long strings below are locals of this function for that reason.
  const auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  const std::string million(1000000, 'a');
  // 64 MiB are 67,108,864 bytes, so the string has 67,108,964 and its last 100 bytes fall beyond
  // the 64 MiB mark.
  const std::string zeros((64u << 20) + 100, '\0');
  const struct {
    std::string_view name;
    std::string_view text;
    std::size_t piece;  // 0: whole
    std::string_view hex;
  } cases[] = {
      {"empty", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", 0, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc in single bytes", "abc", 1,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a million a in 999-byte pieces", million, 999,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"64 MiB and 100 zero bytes whole", zeros, 0,
       "7ede697aa203b3643d20e4c521c320bfa0e1ae7bfb854aa9e55409c3d0a486c4"},
  };
  for (const auto& c : cases) {
    std::string hex;
    std::uint32_t outcome = sys::digest::kOk;
    // Two ways to the same value: Sha256Hex for a whole text, and StartSha256, Update and Finish
    // for one given in pieces. "abc" goes through both and must give the same digits.
    if (c.piece == 0) {
      outcome = sys::Sha256Hex(digests, bytes(c.text), hex);
    } else {
      std::unique_ptr<sys::Hash> hash;
      outcome = digests.StartSha256(hash);
      // A million bytes in pieces of 999 make 1001 full pieces and one of a single byte, which
      // substr cuts to what is left. As 999 is not a multiple of 64, the pieces end inside blocks.
      // The first failing status stops the loop.
      for (std::size_t at = 0; outcome == sys::digest::kOk && at < c.text.size(); at += c.piece) {
        outcome = hash->Update(bytes(c.text.substr(at, c.piece)));
      }
      sys::Sha256Value value{};
      if (outcome == sys::digest::kOk) outcome = hash->Finish(value);
      // After a failure hex stays empty, so it cannot match an expected value.
      if (outcome == sys::digest::kOk) hex = sys::LowercaseHex(value);
    }
    check(outcome == sys::digest::kOk && hex == c.hex, u"SHA-256 of %s: %s (status %08X)",
          FromUtf8(c.name), FromUtf8(hex), outcome);
  }
}

// The work folder under a TEMP of our own, the log in it, the clean-up, and the package.
void CheckWorkFolder(Checks& check, RunState& runState, std::u16string_view base,
                     std::optional<std::u16string> packageFolder) {
  sys::FileSystem& files = *runState.system.files;
  const std::u16string temp = Join(base, u"temp");
  std::uint32_t error = 0;
  // Everything below works under this TEMP, apart from the user's own files. If it cannot be set,
  // the function returns before touching a work folder.
  if (!check(files.CreateDirectory(temp, error) && win32::SetEnvironment(u"TEMP", temp) &&
                 files.GetEnvironmentVariable(u"TEMP") == temp,
             u"TEMP set to %s", temp)) {
    return;
  }
  const std::u16string folder = WorkFolderUnder(temp);
  // folder ends in a backslash, so file names are appended to it directly. Linking, renaming and
  // removing name the folder itself and take the form without it.
  const std::u16string bare = folder.substr(0, folder.size() - 1);
  const std::u16string logPath = folder + std::u16string(kLogFileName);
  constexpr sys::OpenRequest kCreate{sys::Access::kWrite, sys::Share::kNone,
                                     sys::Disposition::kCreateAlways, false};

  // A folder link in the work folder's place, to a folder of ours standing for a system folder.
  const std::u16string target = Join(base, u"target");
  files.CreateDirectory(target, error);
  {
    // The file shows later whether anything reached through the link: its text must be unchanged.
    auto file = files.OpenFile(Join(target, u"keep.txt"), kCreate, error);
    if (file) file->Write(Bytes("keep"));
  }
  // Wine 8 makes a link that names nothing (its attributes cannot be read): such a link shows
  // nothing, so the checks of links run only where a working one could be made.
  const bool linked =
      win32::CreateFolderLink(bare, target) && files.GetPathKind(bare) == sys::PathKind::kLink;
  Note(Format(u"a working folder link in the work folder's place could be made: %u",
              linked ? 1 : 0));
  // Clears away a link that names nothing, so that CreateWorkFolder finds the place free.
  if (!linked) win32::RemoveFolder(bare);

  // Called after TEMP was changed, since the log is expected under the new folder.
  runState.log.InitPath();
  runState.log.Write(u"Early entry");  // waits until the folder is secured
  // Shown as the number it once answered: 0 made, 2 not.
  const int created =
      CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()) ? 0 : 2;
  // WorkFolderParts is how CreateWorkFolder hands its results to runState: the path and the open
  // handle that pins the folder. The current directory is reported without a closing backslash, so
  // one is added before comparing.
  check(created == 0 && runState.workFolder.View() == folder && runState.workFolderHandle &&
            files.GetPathKind(bare) == sys::PathKind::kDirectory &&
            EqualsIgnoreCase(files.GetCurrentDirectory() + u"\\", folder),
        u"CreateWorkFolder makes, pins and enters %s (result %d, current %s)", folder, created,
        files.GetCurrentDirectory());
  if (linked) {
    // Two signs that the link was not followed: cleaning did not delete the file behind it, and
    // the waiting log entry was not written there.
    check(ReadAll(files, Join(target, u"keep.txt")) == "keep" &&
              files.GetPathKind(Join(target, kLogFileName)) == sys::PathKind::kMissing,
          u"the link in the work folder's place is removed, never followed");
  }
  win32::RemoveFolder(target);  // fails while keep.txt is there: cleaned up below
  files.DeleteFile(Join(target, u"keep.txt"));
  win32::RemoveFolder(target);
  check(ReadAll(files, logPath) == "Early entry\r\n",
        u"an entry written before the work folder was secured reaches the log once it is");

  // Owner and list through a handle: Wine takes the set calls but keeps neither owner nor list.
  bool readsBack = false;
  {
    // This second handle ends with the block, so the rename refused further down is not owed to
    // it.
    auto handle = files.OpenFolder(bare, error);
    if (check(handle != nullptr, u"the work folder opens as itself (error %u)", error)) {
      // Asked before the owner and list are set again, so it tells what CreateWorkFolder left
      // behind. The answer decides later whether a second CreateWorkFolder is expected to keep the
      // log.
      readsBack = handle->IsAdministratorsOnly();
      check(handle->TakeOwnershipAndRestrict(),
            u"owner Administrators and the protected list set through the folder's handle");
    }
  }
  Note(Format(u"owner and list read back as Administrators' alone: %u", readsBack ? 1 : 0));
  const std::u16string made = Join(base, u"made");
  check(files.CreateAdministratorsFolder(made, error),
        u"CreateDirectoryW with owner Administrators and a protected list (error %u)", error);
  check(!files.CreateAdministratorsFolder(made, error) && error == sys::error::kAlreadyExists,
        u"a second creation finds it there (error %u)", error);
  const std::u16string madeLink = Join(base, u"made-link");
  if (win32::CreateFolderLink(madeLink, made) &&
      files.GetPathKind(madeLink) == sys::PathKind::kLink) {
    // Without this refusal, pinning a folder could end up holding the one a link points to.
    check(!files.OpenFolder(madeLink, error) && error == sys::error::kCantAccessFile,
          u"a folder link is refused, not followed, as a folder to pin (error %u)", error);
  }
  // Both removals are tried and their results ignored, since the link may not have been made or
  // may not be readable as one. Then its target goes, so that base can be emptied.
  files.RemoveLink(madeLink);
  win32::RemoveFolder(madeLink);
  win32::RemoveFolder(made);
  // Out of it first: the current directory alone would also keep it from being renamed.
  files.SetCurrentDirectory(base);
  const bool renamed = win32::Rename(bare, bare + u"-moved");
  check(!renamed, u"the pinned work folder cannot be renamed");
  // If the rename did work, the old name is put back, or every step below would look in the wrong
  // place.
  if (renamed) win32::Rename(bare + u"-moved", bare);
  files.SetCurrentDirectory(folder);

  // Second names of a file, and creation that never reuses one.
  const std::u16string first = folder + u"first.bin";
  const std::u16string second = folder + u"second.bin";
  {
    auto file = files.OpenFile(first, kCreate, error);
    if (file) file->Write(Bytes("first"));
  }
  // Where no hard link can be made, that is one failure, and the counts are skipped because they
  // would have nothing to count.
  if (check(win32::MakeHardLink(second, first), u"a hard link can be made")) {
    auto opened = files.OpenFile(second, {}, error);
    check(files.CountLinks(second) == 2u && opened && opened->LinkCount() == 2u,
          u"two links counted by path and through the handle");
  }
  // first.bin is still there at this point. kCreateNew must fail with its own error and leave the
  // text as it was, where kCreateAlways would have emptied it.
  check(!files.OpenFile(
            first, {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kCreateNew, true},
            error) &&
            error == sys::error::kFileExists && ReadAll(files, first) == "first",
        u"create-new does not open a surviving file (error %u)", error);
  const auto logBefore = ReadAll(files, logPath);
  // Frees the log's name so that it can become a second name of first.bin. A log entry written now
  // would end up in that file, and its unchanged text shows that none did.
  files.DeleteFile(logPath);
  if (win32::MakeHardLink(logPath, first)) {
    runState.log.Write(u"not through a second name");
    check(ReadAll(files, first) == "first", u"the log is not written through a second name");
  }
  // Removes the second name, so the next entry starts a new log. The exact comparison below needs
  // a file that holds nothing but its two entries.
  files.DeleteFile(logPath);
  files.DeleteFile(first);
  files.DeleteFile(second);

  runState.log.Write(u"Check entry %d: %s", 7, u"caf\u00e9 \u4e2d");
  runState.log.Write(u"two\nlines");
  const auto log = ReadAll(files, logPath);
  // The log is made of single bytes: the e with an accent is stored as E9, and the Chinese
  // character, which has no place there, becomes a question mark. A bare \n turns into \r\n, and
  // each entry gets a line end of its own.
  check(runState.log.Path() == logPath && log == "Check entry 7: caf\xe9 ?\r\ntwo\r\nlines\r\n",
        u"AppLog appends entries to %s: \"%s\"", logPath, Escaped(log.value_or("<null>")));
  (void)logBefore;

  for (const auto name : {u"left.bin", u"other.TXT"}) {
    auto file = files.OpenFile(folder + name, kCreate, error);
    if (file) file->Write(Bytes("x"));
  }
  files.CreateDirectory(folder + u"kept", error);
  CleanWorkFolder(*runState.system.files, folder);
  std::vector<sys::DirectoryEntry> left;
  files.FindFiles(folder + u"*.*", left);
  check(files.GetPathKind(folder + u"left.bin") == sys::PathKind::kMissing &&
            files.GetPathKind(folder + u"other.TXT") == sys::PathKind::kMissing &&
            ReadAll(files, logPath) == log &&
            files.GetPathKind(folder + u"kept") == sys::PathKind::kDirectory,
        u"CleanWorkFolder deletes the files but the log, keeps folders: %s", Names(left));
  // CleanWorkFolder leaves folders alone, and this one would keep the work folder from being
  // removed at the end.
  win32::RemoveFolder(folder + u"kept");

  { auto stray = files.OpenFile(folder + u"stray.bin", kCreate, error); }
  // Steps out first, so that finding the folder current again proves the second call entered it.
  // The stray file does the same for the cleaning.
  files.SetCurrentDirectory(base);
  const int again =
      CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()) ? 0 : 2;
  // A log in a folder that does not read back as Administrators' alone is not known to be ours.
  check(again == 0 && files.GetPathKind(folder + u"stray.bin") == sys::PathKind::kMissing &&
            ReadAll(files, logPath) == (readsBack ? log : std::nullopt) &&
            EqualsIgnoreCase(files.GetCurrentDirectory() + u"\\", folder),
        u"CreateWorkFolder over the existing folder enters and cleans it, keeping the log only "
        u"when it reads back as ours (result %d)",
        again);
  // Makes sure there is a log from here on, whether or not the second call kept the old one. The
  // check after the run expects it.
  runState.log.Write(u"Second run");

  std::uint32_t programError = 0;
  const auto programFile = OpenOwnProgram(files, programError);
  // A program that cannot be opened counts as PACKAGE_OPEN_FAILED, which neither branch below
  // accepts, so the failure is reported with or without a package.
  const PackageError extracted = programFile
                                     ? ExtractPackage(runState.PackageTarget(), *programFile,
                                                      std::nullopt, runState.packageOptions)
                                     : PACKAGE_OPEN_FAILED;
  const PackageOptions& options = runState.packageOptions;
  // For a program that carries no package, PACKAGE_NOT_PACKED is the right answer and any other
  // result a failure.
  if (!packageFolder) {
    check(extracted == PACKAGE_NOT_PACKED, u"ExtractPackage of a program without a package: %s",
          PackageErrorText(extracted));
  } else if (check(extracted == PACKAGE_SUCCESS, u"ExtractPackage of this program's package: %s",
                   PackageErrorText(extracted))) {
    // ExtractPackage fills these options from the package's header. The expected values repeat the
    // packing command given at the top, so the two have to change together.
    check(options.updateMethod == METHOD_DIRECT && options.micomVendor == MICOM_VENDOR_ENE_KB9010 &&
              options.optionBits == (OPTION_FORCE | OPTION_NO_POWER_CHECK) &&
              options.extraFlashArgs.View() == u"/sp /rb",
          u"package header: method %u, micom %u, options 0x%X, extra \"%s\"",
          ToNumber(options.updateMethod), ToNumber(options.micomVendor), options.optionBits.bits(),
          options.extraFlashArgs.View());
    std::vector<sys::DirectoryEntry> originals;
    files.FindFiles(Join(*packageFolder, u"*.*"), originals);
    int compared = 0;
    for (const auto& entry : originals) {
      if (entry.isDirectory) continue;
      const auto original = ReadAll(files, Join(*packageFolder, entry.name));
      const auto copy = ReadAll(files, folder + entry.name);
      const auto packed = ReadAll(files, folder + entry.name + u".gz");
      // original is tested by itself because two unreadable files would compare as equal. 1F 8B
      // are the two bytes every gzip file starts with.
      check(original && original == copy && packed && packed->starts_with("\x1f\x8b"),
            u"member %s extracted whole, its .gz beside it (%u bytes)", entry.name,
            copy.value_or("").size());
      ++compared;
    }
    // Without this, an empty or mistyped folder would pass with nothing compared.
    check(compared > 0, u"the package folder %s holds files to compare", *packageFolder);
  }

  // Ends the run as the program does. It has to delete the extracted files while keeping the log,
  // and let go of the handle that pinned the folder.
  ReleaseWorkFolder(*runState.system.files, runState.WorkFolderParts());
  std::vector<sys::DirectoryEntry> afterRun;
  files.FindFiles(folder + u"*.*", afterRun);
  check(files.GetPathKind(logPath) == sys::PathKind::kFile &&
            std::none_of(afterRun.begin(), afterRun.end(),
                         [](const sys::DirectoryEntry& entry) {
                           return !entry.isDirectory && entry.name != kLogFileName;
                         }),
        u"after the run only the log is left: %s", Names(afterRun));
  check(!runState.workFolderHandle, u"the work folder is let go after the clean-up");
  files.SetCurrentDirectory(base);
  // The same rename that was refused while the folder was pinned, tried again from outside it.
  const bool renamedAfter = win32::Rename(bare, bare + u"-moved");
  check(renamedAfter, u"once let go, the work folder can be renamed");
  if (renamedAfter) win32::Rename(bare + u"-moved", bare);

  // Order matters: out of the folder, then its last file, then the folder, then the TEMP around
  // it. RemoveDirectoryW takes only empty folders.
  files.SetCurrentDirectory(base);
  files.DeleteFile(logPath);
  check(win32::RemoveFolder(folder.substr(0, folder.size() - 1)) && win32::RemoveFolder(temp),
        u"the work folder can be removed");
}

// The authorization file through XmlLite, and the BIOS authorization with the machine's WMI (Wine
// publishes no BIOS method, so the run ends where the buffer address cannot be had).
void CheckAuthorization(Checks& check, RunState& runState, std::u16string_view base) {
  sys::FileSystem& files = *runState.system.files;

  const std::u16string temp = Join(base, u"authtemp");
  const std::u16string folder = WorkFolderUnder(temp);
  std::uint32_t error = 0;
  // Here the work folder is made plainly, without CreateWorkFolder, because only a place for the
  // log is needed.
  if (!check(files.CreateDirectory(temp, error) && files.CreateDirectory(folder, error) &&
                 win32::SetEnvironment(u"TEMP", temp),
             u"a TEMP for the authorization log: %s", temp)) {
    return;
  }
  // runState comes from the earlier checks, and its log path still points into the folder they
  // removed. This moves it under the new TEMP.
  runState.log.InitPath();
  const std::u16string logPath(runState.log.Path());
  // Reads the log afresh at each call, so every check sees the entries written up to then. No log
  // yet gives an empty text.
  const auto logText = [&] { return ReadAll(files, logPath).value_or(""); };

  constexpr sys::OpenRequest kCreate{sys::Access::kWrite, sys::Share::kNone,
                                     sys::Disposition::kCreateAlways, false};
  // The file is opened without sharing and closed when the lambda returns, so the reader can open
  // it afterwards.
  const auto plant = [&](std::u16string_view name, std::string_view content) {
    const std::u16string path = Join(base, name);
    auto file = files.OpenFile(path, kCreate, error);
    if (file) file->Write(Bytes(content));
    return path;
  };
  const std::u16string good = plant(u"auth.xml",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><setting><auth>"
                                    "<passwordnow>Pw3</passwordnow></auth></setting>");
  // The password is given only as an entity that the document type defines. A parser that accepted
  // the declaration would deliver "fromdtd".
  const std::u16string withDtd =
      plant(u"dtd.xml",
            "<?xml version=\"1.0\"?><!DOCTYPE setting [<!ENTITY pw \"fromdtd\">]>"
            "<setting><auth><passwordnow>&pw;</passwordnow></auth></setting>");

  BiosPassword password{};
  // The number shown is 0 when the call lets the run go on.
  const auto shown = [](std::optional<ResultCode> code) {
    return ToNumber(code.value_or(ResultCode{}));
  };
  std::optional<ResultCode> result =
      ReadAuthFile(*runState.system.xml, *runState.system.facts, runState.log, good, password);
  // An empty result lets the run go on. The comparison covers the whole array, so everything after
  // the three characters must be zero. The flags have to appear in the log in this order, without
  // other entries between them.
  check(!result && password == BiosPassword{'P', 'w', '3'} &&
            logText().find("XML Flag 1\r\nXML Flag 2\r\nXML Flag 3\r\n") != std::string::npos,
        u"ReadAuthFile through XmlLite finds the password (result 0x%08X)", shown(result));
  // Asked after the first read, since a library can be found this way only once it is loaded. The
  // full path tells the system's copy from one of the same name beside the program.
  const std::u16string library = win32::LoadedModulePath(u"xmllite.dll");
  const std::u16string systemFolder = runState.system.facts->GetSystemDirectory();
  check(EqualsIgnoreCase(library, Join(systemFolder, u"xmllite.dll")),
        u"XmlLite is loaded from the system folder: %s", library);

  // The log still holds the flags of the first read, so the search below starts behind them.
  const std::size_t before = logText().size();
  // A pattern that is neither a password nor zeros: the buffer can equal BiosPassword{} afterwards
  // only if the call cleared it.
  password.fill(0x55);
  result =
      ReadAuthFile(*runState.system.xml, *runState.system.facts, runState.log, withDtd, password);
  check(!result && password == BiosPassword{} &&
            logText().find("XML Flag", before) == std::string::npos,
        u"a document with a document type gives no password (result 0x%08X)", shown(result));

  result = ReadAuthFile(*runState.system.xml, *runState.system.facts, runState.log,
                        Join(base, u"missing.xml"), password);
  // -2147024894 is 0x80070002 written as a signed number, the HRESULT for error 2, file not found.
  // Unlike the refused document above, a missing file ends the run.
  check(result == RETURN_FAIL_INVALID_OPTION &&
            logText().ends_with("SHCreateStreamOnFile result : -2147024894\r\n"),
        u"a missing file ends with 0x80000006 (result 0x%08X)", shown(result));

  {
    UpdateContext context(runState);
    result = AuthorizeBiosUpdate(context);
    const std::string log = logText();
    // How far the call gets depends on the machine's WMI, so either of two last log lines is
    // accepted. The result code must be the same for both, and the client must not count as
    // initialized.
    const bool noMethod = log.ends_with("Fail to call QABI 7C(GetBiosBufferAddress)\r\n");
    check(result == RETURN_FAIL_DEFAULT &&
              (noMethod || log.ends_with("Fail to access BIOS buffer without I/O driver\r\n")) &&
              !context.qabiClient.initialized(),
          u"AuthorizeBiosUpdate without an I/O driver ends with 0x80000020 (result 0x%08X)",
          shown(result));
    Note(noMethod ? u"ROOT\\WMI holds no WmiAcpiMethod" : u"ROOT\\WMI holds WmiAcpiMethod");
  }

  // The planted files lie in base and the log in the work folder; both places must be empty before
  // their folders can go.
  files.DeleteFile(good);
  files.DeleteFile(withDtd);
  files.DeleteFile(logPath);
  check(win32::RemoveFolder(folder.substr(0, folder.size() - 1)) && win32::RemoveFolder(temp),
        u"the authorization folders can be removed");
}

// Where the run history lives, the folder made and held in one call, the check's task and the
// trust policy's value, through the Win32 implementations.
void CheckHistoryPlaces(Checks& check, sys::FileSystem& files, std::u16string_view base) {
  // Only the system names the Program Files folder: the variables a user can set do not.
  win32::SetEnvironment(u"ProgramFiles", base);
  win32::SetEnvironment(u"ProgramFiles(x86)", base);
  // Both variables now name base, so a path taken from the environment would show up as base here.
  // The expected path is the one a 32-bit program gets on 64-bit Windows.
  const auto programFiles = files.GetProgramFilesFolder();
  check(programFiles && EqualsIgnoreCase(*programFiles, u"C:\\Program Files (x86)"),
        u"the Program Files known folder of this 32-bit program is %s, whatever the environment",
        programFiles.value_or(u"(none)"));

  std::uint32_t error = 0;
  const std::u16string held = Join(base, u"held");
  {
    auto handle = files.CreateHeldAdministratorsFolder(held, error);
    check(handle != nullptr && files.GetPathKind(held) == sys::PathKind::kDirectory,
          u"NtCreateFile makes and opens a folder with its descriptor in one call (error %u)",
          error);
    // Tried while the first handle is still open: the existing folder must be reported as an
    // error, not handed out a second time.
    check(!files.CreateHeldAdministratorsFolder(held, error) && error == sys::error::kAlreadyExists,
          u"never over a folder already there (error %u)", error);
    if (handle) {
      // The same handle is asked inside the folder and again after leaving it, so an answer that
      // is fixed either way fails. Going back to base also lets the folder be removed below.
      files.SetCurrentDirectory(held);
      const bool inside = handle->IsCurrentDirectory();
      files.SetCurrentDirectory(base);
      check(inside && !handle->IsCurrentDirectory(),
            u"the held folder tells whether it is the current directory");
    }
  }
  check(files.RemoveDirectory(held), u"RemoveDirectoryW removes the empty folder");

  // The task: created new only (TASK_CREATE), by a full path; its definition is SYSTEM's, with
  // Administrators' and SYSTEM's access only, the program quoted.
  const std::wstring xml = win::StartupTaskXml(
      L"C:\\Program Files (x86)\\Quorvel\\Tarvolin\\TarvolinVerify.exe", L"/VERIFY");
  const auto holds = [&xml](const wchar_t* part) { return xml.find(part) != std::wstring::npos; };
  std::size_t principals = 0;
  // Counts the accounts in the definition by searching on from one character behind each match.
  // Finding SYSTEM's entry is not enough, as a second account could stand beside it.
  for (std::size_t at = xml.find(L"<UserId>"); at != std::wstring::npos;
       at = xml.find(L"<UserId>", at + 1)) {
    ++principals;
  }
  // The path contains blanks, so it needs quotes around it, which XML text shows here as &quot;.
  // In the access list, P stops inheritance from the parent, FA is full access, and BA and SY are
  // Administrators and SYSTEM.
  check(holds(L"<Command>&quot;C:\\Program Files (x86)\\Quorvel\\Tarvolin\\TarvolinVerify.exe"
              L"&quot;</Command>") &&
            holds(L"<SecurityDescriptor>D:P(A;;FA;;;BA)(A;;FA;;;SY)</SecurityDescriptor>") &&
            holds(L"<UserId>S-1-5-18</UserId>") && principals == 1,
        u"the task's definition: the copy's quoted path, SYSTEM, Administrators' and SYSTEM's "
        u"access only");
  win::ScheduledTasks tasks;
  const std::u16string name = u"Tarvolin Check Task";
  const std::u16string program = Join(base, u"TarvolinVerify.exe");
  // Clears a task left by a run that stopped half-way, which would make the first registration
  // fail. Usually there is none, so the result is ignored.
  tasks.DeleteTask(name);
  check(!tasks.RegisterStartupTask(name, u"TarvolinVerify.exe", u"/VERIFY"),
        u"a task for a program without a full path is refused");
  // The next three checks build on each other: registered once, refused while it exists, accepted
  // again after deletion. No file is made at the program's path, so registering must work from the
  // path alone.
  check(tasks.RegisterStartupTask(name, program, u"/VERIFY"),
        u"the task is registered with its own access list");
  check(!tasks.RegisterStartupTask(name, program, u"/VERIFY"),
        u"a task of that name already there is never registered over");
  check(tasks.DeleteTask(name) && tasks.RegisterStartupTask(name, program, u"/VERIFY"),
        u"deleted first, it is registered anew");
  // Leaves no task behind that would start with the system.
  check(tasks.DeleteTask(name), u"and deleted again");

  // The policy value: only its absence or a DWORD is taken as it says.
  win::PackageTrust trust;
  // One registry value to write and what reading it must report. Types 4, 1 and 11 are REG_DWORD,
  // REG_SZ and REG_QWORD. The text "0" with its terminator takes 4 bytes, as a DWORD does, so only
  // the type tells them apart. The QWORD's 8 bytes are too many for the reader: 234 is
  // ERROR_MORE_DATA, and the size still says 8.
  struct PolicyCase {
    const char16_t* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::uint32_t status, size;
  } const policies[] = {
      {u"a DWORD", 4, {1, 0, 0, 0}, 0, 4},
      {u"a text", 1, {u'0', 0, 0, 0}, 0, 4},
      {u"a QWORD", 11, {0, 0, 0, 0, 0, 0, 0, 0}, 234, 8},
  };
  for (const PolicyCase& c : policies) {
    const bool set = win32::SetPolicyValue(c.type, c.data);
    const sys::TrustPolicyValue value = trust.ReadTrustPolicy();
    check(set && value.status == c.status && value.type == c.type && value.size == c.size,
          u"the policy as %s reads as status %u, type %u, %u bytes", c.name, value.status,
          value.type, value.size);
  }
  // The loop leaves the QWORD in place. Deleting it gives the last case, no value at all, and
  // keeps the test value from staying on the machine.
  win32::DeletePolicyValue();
  check(trust.ReadTrustPolicy().status == sys::kPolicyNotThere,
        u"a policy value that is not there reads as not there");
}

// Reads the options, builds the system's parts, makes one folder for all checks and runs them in
// turn. Returns 2 for wrong arguments and 1 when any check failed or no folder could be made,
// otherwise 0. A failed check does not stop the others, so one run shows every failure.
int Run(int argc, char** argv) {
  std::optional<std::uint16_t> expectedLanguage;
  std::optional<std::u16string> packageArgument;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--language" && i + 1 < argc) {
      // Read as hexadecimal with or without a prefix: "0407" and "0x0407" both give 0x0407. An
      // option that comes last without its value falls through to the usage text.
      expectedLanguage = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 16));
    } else if (argument == "--package" && i + 1 < argc) {
      packageArgument = FromUtf8(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: windows-check.exe [--language XXXX] [--package FOLDER]\n");
      return 2;
    }
  }

  Checks check;
  // Each object is built from the one before it. Locals are destroyed in reverse order, so
  // runState goes first and the SMBIOS source last.
  win::FirmwareSmbiosSource smbios;
  win::WindowsSystem parts(smbios);
  win::FileSystem& files = parts.files;
  RunState runState(parts.System());

  // Made full before the work folder becomes the current directory.
  if (packageArgument) packageArgument = files.GetFullPath(*packageArgument);

  check(!files.GetEnvironmentVariable(u"TARVOLIN_CHECK_NEVER_SET").has_value(),
        u"an unset environment variable has no value");
  // Read before the checks put their own folders into TEMP; the way back at the end uses this
  // copy.
  const auto userTemp = files.GetEnvironmentVariable(u"TEMP");
  if (!check(userTemp.has_value(), u"TEMP is set: %s", userTemp.value_or(u""))) return 1;
  // A folder of an earlier run that stopped half-way may hold the same number.
  std::u16string base;
  // Starts as "already exists" only to enter the loop. A taken name leads to the next number, for
  // example from windows-check-1234-0 to windows-check-1234-1, while success or any other error
  // ends the search. After 100 taken names the error stands and the check below fails.
  std::uint32_t error = sys::error::kAlreadyExists;
  for (unsigned attempt = 0; attempt < 100 && error == sys::error::kAlreadyExists; ++attempt) {
    base = Join(*userTemp, Format(u"windows-check-%u-%u", win32::ProcessId(), attempt));
    if (files.CreateDirectory(base, error)) error = 0;
  }
  if (!check(error == 0, u"create %s (error %u)", base, error)) return 1;

  CheckFiles(check, files, base);
  CheckProcesses(check, files, parts.processes, base);
  CheckStrings(check, runState, expectedLanguage);
  CheckSmbios(check, runState);
  CheckCommandLineTail(check);
  CheckDigests(check, parts.digests);
  CheckWorkFolder(check, runState, base, packageArgument);
  CheckHistoryPlaces(check, files, base);
  {
    // Wine has no BitLocker provider: the absent state, without an error, and nothing to change.
    win::DiskEncryption encryption;
    const sys::ProtectionStatus status = encryption.SystemDriveProtection();
    check(status.protection == sys::DriveProtection::kAbsent && status.error == 0,
          u"no BitLocker provider reads as absent (%u, error %08X)",
          static_cast<unsigned>(status.protection), status.error);
    // Any code but 0 will do: 0 would claim that protection was suspended although there is
    // nothing to suspend it.
    check(encryption.SuspendProtection(1) != 0, u"nothing to suspend without a provider");
  }
  CheckAuthorization(check, runState, base);
  CheckDevices(check);

  // The process must be out of base before it can be removed. As only an empty folder can be, this
  // last check also fails when an earlier one left something behind.
  files.SetCurrentDirectory(*userTemp);
  check(win32::RemoveFolder(base), u"the check's folder is left empty and removed");
  std::printf("%s: %d failed\n",
              check.failures() == 0 ? "windows-check passed" : "windows-check FAILED",
              check.failures());
  return check.failures() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tarvolin

int main(int argc, char** argv) {
  return tarvolin::Run(argc, argv);
}
