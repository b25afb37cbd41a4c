#pragma once
// The work folder "__Quorvel_Update" under the user's temporary folder: the current directory of
// the whole run, emptied of everything but the log at the start and at the end of a run. The
// program runs elevated and starts what it unpacks there, so the folder belongs to Administrators
// alone and is held open for the whole run.

#include <memory>
#include <string>
#include <string_view>

#include "support/paths.h"
#include "support/text.h"

namespace tarvolin {

class AppLog;

namespace sys {
class FileSystem;
class FolderHandle;
}  // namespace sys

// Where the work folder's state lives for the whole run; the caller owns the places.
struct WorkFolderState {
  FixedText<kPathCapacity>& folder;  // empty when no safe work folder could be had
  // Held from the work folder's check to the end-of-run clean-up, so the path keeps naming it.
  std::unique_ptr<sys::FolderHandle>& handle;
  FixedText<kPathCapacity>& startupDirectory;  // the current directory before the work folder
};

inline constexpr std::u16string_view kWorkFolderName = u"__Quorvel_Update";
inline constexpr std::u16string_view kLogFileName = u"DebugAppLog.txt";

// The work folder under a temporary folder: the folder, a backslash unless it ends with one, the
// work folder's name and a closing backslash.
std::u16string WorkFolderUnder(std::u16string_view temp);

// Makes the folder exist as Administrators' alone (a link in its place removed, an existing
// folder taken over), pins it, empties it, makes it the current directory, sets the state and
// opens the log. False, with the folder empty and nothing written, when "TEMP" is not set or
// empty or the folder cannot be had safely.
[[nodiscard]] bool CreateWorkFolder(sys::FileSystem& files, AppLog& log,
                                    const WorkFolderState& state);

// Whether the work folder exists as Administrators' alone, checked without changing it: how a
// second instance knows that it may write its few log lines.
bool WorkFolderIsSafe(sys::FileSystem& files);

// Makes the folder the current directory and deletes its files except the log; links are removed
// as links, never followed (the folder itself being one is left alone). The log is deleted too
// when it has a second name or is not known to be ours. True when everything that had to go
// went.
bool CleanWorkFolder(sys::FileSystem& files, std::u16string_view folder, bool logIsOurs = true);

// The end-of-run clean-up: empties the work folder and lets it go.
void ReleaseWorkFolder(sys::FileSystem& files, const WorkFolderState& state);

// Makes the folder at path (no trailing backslash; its parent must exist) Administrators' alone:
// a link in its place removed, never followed; created so or taken over. Returns it held open, or
// null when that cannot be done; ours tells whether it already was Administrators' alone.
std::unique_ptr<sys::FolderHandle> SecureFolder(sys::FileSystem& files, std::u16string_view path,
                                                bool& ours);

}  // namespace tarvolin
