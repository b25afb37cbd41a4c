#pragma once
// The work folder "__Quorvel_Update" under the user's temporary folder: the current directory of
// the whole run, emptied of everything but the log at the start and at the end of a run.

#include <string>
#include <string_view>

namespace tarvolin {

class Process;

inline constexpr std::u16string_view kWorkFolderName = u"__Quorvel_Update";
inline constexpr std::u16string_view kLogFileName = u"DebugAppLog.txt";

// The work folder under a temporary folder: the folder, a backslash unless it ends with one, the
// work folder's name and a closing backslash.
std::u16string WorkFolderUnder(std::u16string_view temp);

// Sets workFolder and startupDirectory, makes the folder exist, restricted to administrators, and
// the current directory, and cleans it when it existed. 0 on success; 2 when "TEMP" is not set or
// the folder can neither be entered nor created.
int CreateWorkFolder(Process& process);

// Makes the folder the current directory and deletes its files except the log. A link is never
// followed: the folder itself being one is left alone, a link inside it is removed as a link.
void CleanWorkFolder(Process& process, std::u16string_view folder);

}  // namespace tarvolin
