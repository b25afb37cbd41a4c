#pragma once
// Libraries outside the system's known-DLL list are loaded by full path from the system folder, so
// that a DLL planted beside the program (often a downloads folder) never runs elevated.

namespace tarvolin::win {

// Limits the search for libraries loaded later to the system folder (SetDefaultDllDirectories,
// looked up at run time since Windows 7 without its update lacks it), drops the current folder
// from the search, and loads by full path the libraries system code loads later by name alone
// (the common controls' delay-loads look beside the program whatever the default directories say),
// so that a later load by name gets the module already loaded. Called first at start-up, before
// any window; false when SetDefaultDllDirectories is missing or fails.
bool RestrictLibrarySearch();

// A function of a library of the system folder, loaded once by full path; null when missing.
void* SystemLibraryFunction(const wchar_t* library, const char* function);

}  // namespace tarvolin::win
