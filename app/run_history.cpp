#include "app/run_history.h"

#include <algorithm>
#include <array>

#include "app/run_state.h"
#include "support/file_tail.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/work_folder.h"
#include "system/files.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kNewFileSuffix = u".new";

void AppendMember(std::string& out, std::string_view name, std::string_view value) {
  // The line starts as a lone "{" of size 1, so only the first member goes without a comma.
  if (out.size() > 1) out += ',';
  out += JsonString(name);
  out += ':';
  out += JsonString(value);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes whatever the name holds unless it is a folder: a link as a link, a file as a file.
bool ClearName(sys::FileSystem& files, std::u16string_view path) {
  switch (files.GetPathKind(path)) {
    case sys::PathKind::kMissing:
      return true;
    case sys::PathKind::kLink:
      return files.RemoveLink(path);
    case sys::PathKind::kFile:
      return files.DeleteFile(path);
    case sys::PathKind::kDirectory:
      return false;
  }
  return false;
}

}  // namespace

std::string HistoryLine(const HistoryRecord& record) {
  std::string line = "{";
  AppendMember(line, "time", record.time);
  AppendMember(line, "package", record.package);
  AppendMember(line, "packageSha256", record.packageSha256);
  AppendMember(line, "product", record.product);
  AppendMember(line, "partNumber", record.partNumber);
  AppendMember(line, "biosVersionBefore", record.biosVersionBefore);
  AppendMember(line, "biosVersionNew", record.biosVersionNew);
  line += ",\"resultCode\":" + std::to_string(ToNumber(record.resultCode));
  AppendMember(line, "resultName", ResultCodeName(record.resultCode));
  AppendMember(line, "endAction", record.endAction);
  line += ",\"tools\":[";
  for (std::size_t index = 0; index < record.tools.size(); ++index) {
    if (index != 0) line += ',';
    line += "{\"commandLine\":";
    line += JsonString(ToUtf8(record.tools[index].commandLine));
    line += ",\"exitCode\":" + std::to_string(record.tools[index].exitCode) + "}";
  }
  line += ']';
  AppendMember(line, "verification", record.verification);
  if (!record.bitlocker.empty()) AppendMember(line, "bitlocker", record.bitlocker);
  if (record.bitlockerError) {
    line +=
        ",\"bitlockerError\":" + std::to_string(static_cast<std::int32_t>(*record.bitlockerError));
  }
  if (!record.biosVersionFound.empty()) AppendMember(line, "biosVersion", record.biosVersionFound);
  line += '}';
  return line;
}

std::optional<std::string> HistoryField(std::string_view line, std::string_view name) {
  // The key includes the value's opening quote, so reading starts at the value's first character
  // and members that are numbers or arrays do not match.
  const std::string key = "\"" + std::string(name) + "\":\"";
  // Top-level members come before "tools", whose command lines are written escaped, so a key
  // found at the top level is the member itself.
  std::size_t position = line.find(key);
  if (position == std::string_view::npos) return std::nullopt;
  position += key.size();
  std::string value;
  while (position < line.size()) {
    const char c = line[position++];
    if (c == '"') return value;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (position >= line.size()) return std::nullopt;
    const char escaped = line[position++];
    if (escaped == 'u') {
      if (line.size() - position < 4) return std::nullopt;
      int code = 0;
      for (int digit = 0; digit < 4; ++digit) {
        const int nibble = HexValue(line[position++]);
        if (nibble < 0) return std::nullopt;
        code = code * 16 + nibble;
      }
      if (code >= 0x80) return std::nullopt;  // only control characters are written so
      value += static_cast<char>(code);
    } else {
      // Other escapes stand for the character itself, which covers the quote and the backslash.
      value += escaped;
    }
  }
  // No closing quote was met, so a line cut short gives no value rather than a part of one.
  return std::nullopt;
}

HistoryStore::HistoryStore() = default;
HistoryStore::~HistoryStore() = default;

std::optional<std::u16string> HistoryFolderPath(sys::FileSystem& files) {
  const auto programFiles = files.GetProgramFilesFolder();
  if (!programFiles || programFiles->empty()) return std::nullopt;
  std::u16string path = *programFiles;
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  return PathInFolder(PathInFolder(path, u"Quorvel"), u"Tarvolin");
}

bool HistoryStore::Open(RunState& runState) {
  sys::FileSystem& files = *runState.system.files;
  folder_.clear();
  held_.clear();
  const auto path = HistoryFolderPath(files);
  if (!path) {
    runState.log.Write(u"Fail to find the history folder : no Program Files folder");
    return false;
  }
  // Other programs of the maker may live in "Quorvel": it keeps the rights it inherits from
  // Program Files, where only administrators can create anything, and is never changed.
  const std::u16string maker = path->substr(0, path->find_last_of(u'\\'));
  std::uint32_t error = 0;
  if (!files.CreateDirectory(maker, error) && error != sys::error::kAlreadyExists &&
      error != sys::error::kFileExists) {
    runState.log.Write(u"Fail to secure the history folder %s", maker);
    return false;
  }
  auto makerHandle = files.OpenFolder(maker, error);
  if (!makerHandle) {
    runState.log.Write(u"Fail to secure the history folder %s", maker);
    return false;
  }
  bool ours = false;
  auto handle = SecureFolder(files, *path, ours);
  if (!handle) {
    runState.log.Write(u"Fail to secure the history folder %s", *path);
    return false;
  }
  held_.push_back(std::move(makerHandle));
  held_.push_back(std::move(handle));
  folder_ = *path;
  return true;
}

std::vector<std::string> HistoryStore::Lines(RunState& runState) const {
  std::vector<std::string> lines;
  if (folder_.empty()) return lines;
  sys::FileSystem& files = *runState.system.files;
  std::uint32_t error = 0;
  const sys::OpenRequest request{sys::Access::kRead, sys::Share::kRead,
                                 sys::Disposition::kOpenExisting, true};
  auto file = files.OpenFile(PathInFolder(folder_, kHistoryFileName), request, error);
  if (!file) return lines;
  // A history grown by other hands is not read whole: its last lines from its last bytes.
  const auto text = ReadWholeLinesAtEnd(*file, kHistoryBytesRead);
  if (!text) return lines;
  const std::string& content = *text;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (end > start) lines.emplace_back(content.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() > kHistoryRecordsKept) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kHistoryRecordsKept));
  }
  return lines;
}

bool HistoryStore::Append(RunState& runState, std::string_view line) {
  if (folder_.empty()) return false;
  sys::FileSystem& files = *runState.system.files;
  std::vector<std::string> lines = Lines(runState);
  lines.emplace_back(line);
  const std::size_t drop =
      lines.size() > kHistoryRecordsKept ? lines.size() - kHistoryRecordsKept : 0;
  std::string content;
  for (std::size_t index = drop; index < lines.size(); ++index) {
    content += lines[index];
    content += '\n';
  }

  const std::u16string target = PathInFolder(folder_, kHistoryFileName);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  return ReplaceFileContent(files, target, std::span(bytes, content.size()));
}

bool ReplaceFileContent(sys::FileSystem& files, std::u16string_view path,
                        std::span<const std::uint8_t> bytes) {
  const std::u16string target(path);
  const std::u16string fresh = target + std::u16string(kNewFileSuffix);
  std::uint32_t error = 0;
  // kCreateNew fails when the name exists, so a leftover from an earlier attempt has to go first.
  if (!ClearName(files, fresh)) return false;
  const sys::OpenRequest request{sys::Access::kWrite, sys::Share::kNone,
                                 sys::Disposition::kCreateNew, true};
  {
    // The enclosing block ends the handle's life before the rename, as a file opened without
    // sharing cannot be renamed while it is open.
    auto file = files.OpenFile(fresh, request, error);
    if (!file) return false;
    if (!file->Write(bytes)) {
      // Closed first for the same reason: the delete would fail while the unshared handle is open.
      file.reset();
      files.DeleteFile(fresh);
      return false;
    }
  }
  // The old file goes only after the new content is completely written; a failed write leaves it
  // untouched.
  if (!ClearName(files, target) || !files.MoveFile(fresh, target)) {
    files.DeleteFile(fresh);
    return false;
  }
  return true;
}

}  // namespace tarvolin
