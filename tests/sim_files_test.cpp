#include "simulated/sim_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulated/sim_machine.h"
#include "support/text.h"

namespace tarvolin::sim {
namespace {

// Keeps the order of the listing, so comparing the result also checks the order in which FindFiles
// returned the entries.
std::vector<std::string> Names(const std::vector<sys::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(ToUtf8(entry.name));
  return names;
}

// The braces pick the iterator-range constructor, since string iterators do not convert to bytes.
// No terminating zero is added, so "new" gives three bytes.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The steps build on one another: the relative paths in the middle depend on the current folder
// set just before them, and the final listing on the folders created above it.
TEST(SimFiles, PathsResolveLikeWindowsWithNamesLookedUpWithoutCase) {
  SimMachine machine;
  auto& files = machine.files;
  ASSERT_TRUE(files.PlantFile(u"C:\\Data\\Image.ROM", "rom"));

  EXPECT_EQ(files.ReadFile(u"c:/data/image.rom"), "rom");
  EXPECT_EQ(files.GetPathKind(u"C:\\DATA"), sys::PathKind::kDirectory);
  // The drive letter becomes a folder under the machine's root. The rest takes the case it was
  // planted with, not the case asked for, so the result also works on a host disk that tells cases
  // apart.
  EXPECT_EQ(*files.HostPath(u"c:\\data\\image.rom"), machine.root / "C" / "Data" / "Image.ROM");

  // The current folder is stored as it was spelled here, with the drive letter raised and the
  // trailing backslash dropped. It therefore reads back as C:\DATA although the folder was planted
  // as Data.
  ASSERT_TRUE(files.SetCurrentDirectory(u"c:\\DATA\\"));
  EXPECT_EQ(files.GetCurrentDirectory(), u"C:\\DATA");
  EXPECT_EQ(files.ReadFile(u"image.rom"), "rom");
  // A drive letter without a backslash is still a relative path: it starts at the current folder
  // of that drive, here C:\DATA.
  EXPECT_EQ(files.ReadFile(u"C:image.rom"), "rom");
  EXPECT_EQ(files.ReadFile(u"..\\Data\\.\\IMAGE.rom"), "rom");
  // Full paths are worked out from the text alone, so neither sub nor x.bin has to exist.
  EXPECT_EQ(files.GetFullPath(u"sub\\x.bin"), u"C:\\DATA\\sub\\x.bin");
  // A leading backslash takes only the drive from the current folder. A trailing backslash is kept
  // here, unlike in SetCurrentDirectory.
  EXPECT_EQ(files.GetFullPath(u"\\top\\"), u"C:\\top\\");
  // The current folder is one level deep, so the first step up reaches the root and the other two
  // stay there.
  EXPECT_EQ(files.GetFullPath(u"..\\..\\..\\x"), u"C:\\x");
  // No current folder was set on D:, so a relative path on that drive starts at its root.
  EXPECT_EQ(files.GetFullPath(u"D:x"), u"D:\\x");

  // A new entry keeps the case it was given; an existing one is found in any case.
  std::uint32_t error = 0;
  ASSERT_TRUE(files.CreateDirectory(u"NewFolder", error));
  EXPECT_FALSE(files.CreateDirectory(u"NEWFOLDER", error));
  EXPECT_EQ(error, sys::error::kAlreadyExists);
  // Only the last part of a path is created. A missing parent is reported as a missing path, not
  // as a missing file.
  EXPECT_FALSE(files.CreateDirectory(u"missing\\child", error));
  EXPECT_EQ(error, sys::error::kPathNotFound);
  std::vector<sys::DirectoryEntry> entries;
  ASSERT_TRUE(files.FindFiles(u"C:\\data\\*", entries));
  // NewFolder appears once and in its first spelling, which shows that the refused second call
  // neither added an entry nor renamed the old one.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "Image.ROM", "NewFolder"}));
  EXPECT_FALSE(files.SetCurrentDirectory(u"C:\\data\\image.rom"));
  // A network path has no drive letter to place under the machine's root, so it yields no host
  // path.
  EXPECT_FALSE(files.HostPath(u"\\\\server\\share\\x"));
}

// A pattern has to cover the whole name: *.rom rejects bios.rom.bak because text is left over, and
// rejects rom because the dot is missing. The exceptions are *.* and name.*, which also accept a
// name without a dot. A question mark takes exactly one character, so b?os.* does not match
// bos.cap.
TEST(SimFiles, PatternsMatchAsWindowsMatchesThem) {
  struct Case {
    std::u16string pattern, name;
    bool matches;
  } const cases[] = {
      {u"*.*", u"readme", true},      {u"*.*", u"a.b.c", true},
      {u"*.*", u".", true},           {u"*", u"x", true},
      {u"*.rom", u"BIOS.ROM", true},  {u"*.rom", u"bios.rom.bak", false},
      {u"*.rom", u"rom", false},      {u"b?os.*", u"BIOS.cap", true},
      {u"b?os.*", u"bos.cap", false}, {u"QFlash*.exe", u"qflash64.EXE", true},
      {u"a*b*c", u"aXbYbZc", true},   {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXcYb", false},    {u"name.*", u"name", true},
      {u"*.cap", u"..", false},
  };
  // The rows with a*b*c need a matcher that can go back. In aXbYbZc the second star has to stretch
  // over YbZ to reach the final c, while aXcYb fails because nothing may follow the c.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesFilePattern(c.pattern, c.name), c.matches)
        << ToUtf8(c.pattern) << " against " << ToUtf8(c.name);
  }
}

TEST(SimFiles, FindFilesListsLinksAndFoldersAndNoDotsAtADriveRoot) {
  SimMachine machine;
  auto& files = machine.files;
  ASSERT_TRUE(files.PlantFile(u"C:\\w\\a.rom", ""));
  ASSERT_TRUE(files.PlantDirectory(u"C:\\w\\sub"));
  ASSERT_TRUE(files.PlantFile(u"C:\\elsewhere\\t.txt", "t"));
  // The link's own name ends in .rom and its target's in .txt, so finding it with *.ROM proves
  // that the pattern is held against the link's name.
  ASSERT_TRUE(files.PlantLink(u"C:\\w\\link.rom", u"C:\\elsewhere\\t.txt"));

  std::vector<sys::DirectoryEntry> entries;
  ASSERT_TRUE(files.FindFiles(u"C:\\w\\*.ROM", entries));
  // This has to be an ASSERT, because the next two lines index the entries and rely on this order.
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"a.rom", "link.rom"}));
  EXPECT_FALSE(entries[0].isLink);
  EXPECT_TRUE(entries[1].isLink);
  ASSERT_TRUE(files.FindFiles(u"C:\\w\\s*", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].isDirectory);
  // The list still holds the folder from the search before. A search without a match has to empty
  // it as well as return false, or a caller could act on stale entries.
  EXPECT_FALSE(files.FindFiles(u"C:\\w\\*.cap", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(files.FindFiles(u"C:\\nowhere\\*.*", entries));

  ASSERT_TRUE(files.FindFiles(u"C:\\*.*", entries));
  // A drive root has no parent, so the two dot entries that other folders list are left out here.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const auto& e) { return e.name == u"." || e.name == u".."; }),
            0);
}

// Sharing is checked both ways: the first handle's share mode must allow the new access, and the
// new share mode must allow the access already held. In the third row the holder would allow the
// write, but the newcomer shares nothing while a reader is active, so the open fails.
TEST(SimFiles, ConflictingOpensFailWithASharingViolation) {
  using sys::Access;
  using sys::Share;
  struct Case {
    Access heldAccess;
    Share heldShare;
    Access access;
    Share share;
    bool opens;
  } const cases[] = {
      {Access::kRead, Share::kRead, Access::kRead, Share::kRead, true},
      {Access::kRead, Share::kRead, Access::kWrite, Share::kRead, false},
      {Access::kRead, Share::kReadWrite, Access::kWrite, Share::kNone, false},  // new must let read
      {Access::kRead, Share::kReadWrite, Access::kWrite, Share::kReadWrite, true},
      {Access::kWrite, Share::kNone, Access::kRead, Share::kReadWrite, false},
      {Access::kWrite, Share::kRead, Access::kRead, Share::kRead, false},  // new must let write
      {Access::kWrite, Share::kRead, Access::kRead, Share::kReadWrite, true},
      {Access::kReadWrite, Share::kReadWrite, Access::kReadWrite, Share::kReadWrite, true},
  };
  SimMachine machine;
  auto& files = machine.files;
  ASSERT_TRUE(files.PlantFile(u"C:\\f.bin", "data"));
  for (const auto& c : cases) {
    std::uint32_t error = 0;
    // Both handles end with the loop body, so each row starts with a file nobody holds. The count
    // of zero after the loop confirms it.
    auto held = files.OpenFile(u"C:\\f.bin", {c.heldAccess, c.heldShare}, error);
    ASSERT_TRUE(held);
    // The other spelling of the path makes sure that handles are counted for the file and not for
    // the text of its name.
    auto second = files.OpenFile(u"c:\\F.BIN", {c.access, c.share}, error);
    // The reference points into the array, so the subtraction gives the row's index for the
    // failure message.
    EXPECT_EQ(second != nullptr, c.opens) << static_cast<int>(&c - cases);
    if (!c.opens) {
      EXPECT_EQ(error, sys::error::kSharingViolation);
    }
  }
  EXPECT_EQ(files.OpenHandles(u"C:\\f.bin"), 0u);

  // An open file can be neither deleted nor moved, and truncation waits for the holder.
  std::uint32_t error = 0;
  auto held = files.OpenFile(u"C:\\f.bin", {Access::kRead, Share::kRead}, error);
  // kCreateAlways would empty the file. The refusal has to come before that happens, which is why
  // the content is read back as "data" below.
  EXPECT_FALSE(files.OpenFile(
      u"C:\\f.bin", {Access::kWrite, Share::kNone, sys::Disposition::kCreateAlways}, error));
  EXPECT_FALSE(files.DeleteFile(u"C:\\f.bin"));
  EXPECT_FALSE(files.MoveFile(u"C:\\f.bin", u"C:\\g.bin"));
  EXPECT_EQ(files.ReadFile(u"C:\\f.bin"), "data");
  // Closing the only handle is all it takes for the move and the delete that were refused above to
  // succeed.
  held.reset();
  EXPECT_TRUE(files.MoveFile(u"C:\\f.bin", u"C:\\g.bin"));
  EXPECT_TRUE(files.DeleteFile(u"C:\\G.bin"));
}

TEST(SimFiles, TheRunningProgramsFileIsReadOnlyUntilTheSystemStartsAgain) {
  SimMachine machine;
  auto& files = machine.files;
  const std::u16string program = files.GetModuleFileName();
  ASSERT_TRUE(files.PlantFile(program, "program"));
  std::uint32_t error = 0;
  // Even a request that shares everything is refused, so the block comes from the program running
  // and not from a clash with another handle.
  for (const sys::Access access : {sys::Access::kWrite, sys::Access::kReadWrite}) {
    EXPECT_FALSE(files.OpenFile(program, {access, sys::Share::kReadWrite}, error));
    EXPECT_EQ(error, sys::error::kSharingViolation);
  }
  // The returned handle is a temporary that closes at the end of this statement, so it plays no
  // part in the refused delete that follows.
  EXPECT_TRUE(files.OpenFile(program, {sys::Access::kRead, sys::Share::kRead}, error));
  EXPECT_FALSE(files.DeleteFile(program));
  // This only puts the path on a list, which is allowed while the program runs. Restart carries
  // out the deletion and returns the paths it removed.
  ASSERT_TRUE(files.DeleteAtRestart(program));
  EXPECT_EQ(files.Restart(), std::vector<std::u16string>{program});
  EXPECT_EQ(files.GetPathKind(program), sys::PathKind::kMissing);

  // Another program's file, once that one runs no more, is an ordinary file.
  ASSERT_TRUE(files.PlantFile(u"C:\\old.exe", "old"));
  files.SetModuleFileName(u"C:\\old.exe");
  // The module name alone marks a file as running, in any case of letters. Pointing it elsewhere
  // frees the old file.
  EXPECT_FALSE(files.DeleteFile(u"C:\\OLD.EXE"));
  files.SetModuleFileName(program);
  EXPECT_TRUE(files.DeleteFile(u"C:\\old.exe"));
}

TEST(SimFiles, AMappedFileCanBeNeitherDeletedNorCutShortWhileItsViewLives) {
  SimMachine machine;
  auto& files = machine.files;
  ASSERT_TRUE(files.PlantFile(u"C:\\image.bin", "image"));
  // Asks for the file to be emptied. The same request is used during and after the life of the
  // view, so only the view can explain the different results.
  constexpr sys::OpenRequest kRewrite{sys::Access::kWrite, sys::Share::kNone,
                                      sys::Disposition::kCreateAlways};
  std::uint32_t error = 0;
  {
    const auto view = files.MapReadOnly(u"C:\\image.bin");
    ASSERT_TRUE(view);
    EXPECT_EQ(files.OpenHandles(u"C:\\image.bin"), 0u);  // the view holds no handle open
    EXPECT_FALSE(files.DeleteFile(u"C:\\image.bin"));
    // No handle is open, so sharing cannot conflict. The request fails because it would cut the
    // file short under the view.
    EXPECT_FALSE(files.OpenFile(u"C:\\IMAGE.BIN", kRewrite, error));
    EXPECT_EQ(error, 1224u);
    // Neither changes the size: the file can still be opened and written in place.
    EXPECT_TRUE(files.OpenFile(
        u"C:\\image.bin",
        {sys::Access::kReadWrite, sys::Share::kRead, sys::Disposition::kOpenExisting}, error));
    EXPECT_EQ(files.ReadFile(u"C:\\image.bin"), "image");
  }
  // The view ended with the block above, and with it the ban on truncating and deleting.
  EXPECT_TRUE(files.OpenFile(u"C:\\image.bin", kRewrite, error));
  EXPECT_TRUE(files.DeleteFile(u"C:\\image.bin"));
}

TEST(SimFiles, OpenReadWriteAndDispositions) {
  SimMachine machine;
  auto& files = machine.files;
  std::uint32_t error = 0;
  // An empty request opens only what exists: it reports the missing file and does not create it.
  EXPECT_FALSE(files.OpenFile(u"C:\\none.txt", {}, error));
  EXPECT_EQ(error, sys::error::kFileNotFound);
  // kOpenAlways may create the file but never the folder it belongs in.
  EXPECT_FALSE(files.OpenFile(
      u"C:\\nodir\\none.txt",
      {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kOpenAlways}, error));
  EXPECT_EQ(error, sys::error::kPathNotFound);

  const sys::OpenRequest append{sys::Access::kWrite, sys::Share::kNone,
                                sys::Disposition::kOpenAlways};
  // The first pass creates the log and the second opens it again. Each handle closes at the end of
  // its pass, otherwise kNone would block the next open. Without SeekToEnd the second piece would
  // land on top of the first.
  for (std::string_view piece : {"one", "two"}) {
    auto file = files.OpenFile(u"C:\\log.txt", append, error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->SeekToEnd());
    ASSERT_TRUE(file->Write(Bytes(piece)));
  }
  EXPECT_EQ(files.ReadFile(u"C:\\log.txt"), "onetwo");
  {
    // Replaces the six bytes of "onetwo", so the view below holds just "new". The block closes the
    // handle before the file is mapped.
    auto file = files.OpenFile(
        u"C:\\log.txt", {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kCreateAlways},
        error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write(Bytes("new")));
  }
  auto view = files.MapReadOnly(u"C:\\LOG.TXT");
  ASSERT_TRUE(view);
  EXPECT_EQ(std::string(view->Bytes().begin(), view->Bytes().end()), "new");
  EXPECT_FALSE(files.MapReadOnly(u"C:\\missing"));

  ASSERT_TRUE(files.PlantFile(u"C:\\other.txt", "x"));
  // A move does not overwrite: the target exists under another spelling, and both files stay.
  EXPECT_FALSE(files.MoveFile(u"C:\\log.txt", u"C:\\Other.txt"));
  // Folders are refused by DeleteFile and by OpenFile. C:\Users comes with a new machine, so it
  // needs no planting.
  EXPECT_FALSE(files.DeleteFile(u"C:\\Users"));
  EXPECT_FALSE(files.OpenFile(u"C:\\Users", {}, error));
  EXPECT_EQ(error, sys::error::kAccessDenied);
}

// A link counts as an entry of its own when its kind is asked for or it is deleted, but an
// ordinary open goes through it to the target.
TEST(SimFiles, LinksAreRefusedOrRemovedWithoutTouchingTheirTargets) {
  SimMachine machine;
  auto& files = machine.files;
  ASSERT_TRUE(files.PlantFile(u"C:\\target\\file.txt", "kept"));
  ASSERT_TRUE(files.PlantLink(u"C:\\work\\file.lnk", u"C:\\target\\file.txt"));
  ASSERT_TRUE(files.PlantLink(u"C:\\work\\folder", u"C:\\target"));

  EXPECT_EQ(files.GetPathKind(u"C:\\work\\file.lnk"), sys::PathKind::kLink);
  EXPECT_EQ(files.GetPathKind(u"C:\\work\\folder"), sys::PathKind::kLink);
  std::uint32_t error = 0;
  // With refuseLinks set, the open fails at the link itself, although the target exists and could
  // be opened.
  EXPECT_FALSE(files.OpenFile(u"C:\\work\\file.lnk", {.refuseLinks = true}, error));
  EXPECT_EQ(error, sys::error::kCantAccessFile);
  EXPECT_TRUE(files.OpenFile(u"C:\\work\\file.lnk", {}, error));  // followed when allowed

  // A link held open through its target shares the target's handles.
  auto held =
      files.OpenFile(u"C:\\target\\file.txt", {sys::Access::kWrite, sys::Share::kNone}, error);
  EXPECT_FALSE(files.OpenFile(u"C:\\work\\file.lnk", {}, error));
  EXPECT_EQ(error, sys::error::kSharingViolation);
  held.reset();

  // RemoveLink refuses an ordinary file, so a mistaken path cannot cost real data.
  EXPECT_FALSE(files.RemoveLink(u"C:\\target\\file.txt"));
  EXPECT_TRUE(files.RemoveLink(u"C:\\work\\folder"));
  EXPECT_TRUE(files.DeleteFile(u"C:\\work\\file.lnk"));
  EXPECT_EQ(files.GetPathKind(u"C:\\work\\folder"), sys::PathKind::kMissing);
  EXPECT_EQ(files.GetPathKind(u"C:\\work\\file.lnk"), sys::PathKind::kMissing);
  // Both the link to the file and the link to its folder are gone by now, so this read shows that
  // neither removal reached through to the target.
  EXPECT_EQ(files.ReadFile(u"C:\\target\\file.txt"), "kept");
}

TEST(SimFiles, AFolderHandlePinsTheFolderAndCarriesItsOwnerAndList) {
  SimMachine machine;
  auto& files = machine.files;
  ASSERT_TRUE(files.PlantDirectory(u"C:\\t\\w"));
  ASSERT_TRUE(files.PlantLink(u"C:\\l", u"C:\\t\\w"));
  std::uint32_t error = 0;
  // OpenFolder refuses a link without being asked to, unlike OpenFile, where the request has to
  // set refuseLinks.
  EXPECT_FALSE(files.OpenFolder(u"C:\\l", error));
  EXPECT_EQ(error, sys::error::kCantAccessFile);

  auto handle = files.OpenFolder(u"c:\\T\\W", error);
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->IsAdministratorsOnly());
  EXPECT_TRUE(files.UserPlantsFile(u"C:\\t\\w\\mine.dll", "user"));
  // An owner can rewrite any list, so a protected list alone does not keep the user out.
  files.SetSecurity(u"C:\\t\\w", {false, true});
  // The handle reports the folder's present security, so a change made by path after it was opened
  // shows here.
  EXPECT_FALSE(handle->IsAdministratorsOnly());
  EXPECT_TRUE(files.UserPlantsFile(u"C:\\t\\w\\more.dll", "user"));
  // Makes the next attempt fail on purpose. It has to be switched off again before the attempt
  // that should succeed.
  files.RefuseSecurityChanges(true);
  EXPECT_FALSE(handle->TakeOwnershipAndRestrict());
  files.RefuseSecurityChanges(false);
  // Changing owner and list together is what shuts the user out: late.dll is refused where
  // mine.dll and more.dll were accepted.
  EXPECT_TRUE(handle->TakeOwnershipAndRestrict());
  EXPECT_TRUE(handle->IsAdministratorsOnly());
  EXPECT_FALSE(files.UserPlantsFile(u"C:\\t\\w\\late.dll", "user"));

  // Neither the folder nor the one above it can be renamed while the handle lives.
  EXPECT_FALSE(files.MoveFile(u"C:\\t\\w", u"C:\\t\\moved"));
  EXPECT_FALSE(files.MoveFile(u"C:\\t", u"C:\\t2"));
  handle.reset();
  EXPECT_TRUE(files.MoveFile(u"C:\\t\\w", u"C:\\t\\moved"));
  // The current folder is held open the same way.
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\t\\moved"));
  EXPECT_FALSE(files.MoveFile(u"C:\\t\\moved", u"C:\\t\\w"));
  EXPECT_FALSE(files.MoveFile(u"C:\\t", u"C:\\t2"));
  // Moving the current folder to the root releases the pin on the old one, so the rename that just
  // failed now works.
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\"));
  EXPECT_TRUE(files.MoveFile(u"C:\\t\\moved", u"C:\\t\\w"));

  ASSERT_TRUE(files.CreateAdministratorsFolder(u"C:\\t\\a", error));
  EXPECT_TRUE(files.IsAdministratorsOnly(u"C:\\t\\a"));
  // A folder that already exists is an error even when it is restricted, so success always means
  // that this call made the folder.
  EXPECT_FALSE(files.CreateAdministratorsFolder(u"C:\\t\\a", error));
  EXPECT_EQ(error, sys::error::kAlreadyExists);
}

// What replacing a folder the user could reach rests on: a folder created held cannot be renamed;
// one that holds an open file cannot be renamed either; a folder made without a descriptor has
// its parent's owner and list; a user's handle that may change the list follows the folder.
TEST(SimFiles, FoldersCreatedHeldRenamedAsideAndRemoved) {
  SimMachine machine;
  SimFileSystem& files = machine.files;
  std::uint32_t error = 0;
  ASSERT_TRUE(files.PlantDirectory(u"C:\\t"));
  auto held = files.CreateHeldAdministratorsFolder(u"C:\\t\\new", error);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->IsAdministratorsOnly());
  EXPECT_FALSE(files.MoveFile(u"C:\\t\\new", u"C:\\t\\moved"));
  EXPECT_FALSE(files.CreateHeldAdministratorsFolder(u"C:\\t\\new", error));
  EXPECT_EQ(error, sys::error::kAlreadyExists);
  EXPECT_FALSE(files.RemoveDirectory(u"C:\\t\\new"));
  // Entering it reaches the held folder; entering it through a link does not.
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\t\\new"));
  EXPECT_TRUE(held->IsCurrentDirectory());
  ASSERT_TRUE(files.PlantLink(u"C:\\t\\link", u"C:\\t\\new"));
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\t\\link"));
  EXPECT_FALSE(held->IsCurrentDirectory());
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\t"));
  EXPECT_FALSE(held->IsCurrentDirectory());
  ASSERT_TRUE(files.RemoveDirectory(u"C:\\t\\link"));  // the link itself
  EXPECT_EQ(files.GetPathKind(u"C:\\t\\new"), sys::PathKind::kDirectory);
  held.reset();

  ASSERT_TRUE(files.CreateDirectory(u"C:\\t\\new\\inner", error));
  EXPECT_TRUE(files.IsAdministratorsOnly(u"C:\\t\\new\\inner"));
  ASSERT_TRUE(files.CreateDirectory(u"C:\\t\\user", error));
  EXPECT_FALSE(files.IsAdministratorsOnly(u"C:\\t\\user"));

  auto open = files.OpenFile(
      u"C:\\t\\user\\f.bin",
      {sys::Access::kWrite, sys::Share::kReadWrite, sys::Disposition::kCreateAlways}, error);
  ASSERT_TRUE(open);
  EXPECT_FALSE(files.MoveFile(u"C:\\t\\user", u"C:\\t\\aside"));
  open.reset();
  const auto access = files.UserOpensFolderForAccessChange(u"C:\\t\\user");
  ASSERT_TRUE(access);
  EXPECT_FALSE(files.UserOpensFolderForAccessChange(u"C:\\t\\new"));
  ASSERT_TRUE(files.MoveFile(u"C:\\t\\user", u"C:\\t\\aside"));
  files.SetAdministratorsOnly(u"C:\\t\\aside", true);
  EXPECT_TRUE(access->GrantUserAccess());
  EXPECT_FALSE(files.IsAdministratorsOnly(u"C:\\t\\aside"));

  EXPECT_FALSE(files.RemoveDirectory(u"C:\\t\\aside"));  // not empty
  ASSERT_TRUE(files.DeleteFile(u"C:\\t\\aside\\f.bin"));
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\t\\aside"));
  EXPECT_FALSE(files.RemoveDirectory(u"C:\\t\\aside"));  // the current folder
  ASSERT_TRUE(files.SetCurrentDirectory(u"C:\\"));
  EXPECT_TRUE(files.RemoveDirectory(u"C:\\t\\aside"));
  EXPECT_EQ(files.GetPathKind(u"C:\\t\\aside"), sys::PathKind::kMissing);
}

TEST(SimFiles, CreateNewLinksAndTheDiskAccount) {
  SimMachine machine;
  auto& files = machine.files;
  // Planted files are not charged to this account: old.bin is planted afterwards, yet the free
  // space ends at 1000 again.
  machine.facts.config.freeDiskBytes = 1000;
  ASSERT_TRUE(files.PlantFile(u"C:\\w\\old.bin", "old"));
  ASSERT_TRUE(files.PlantHardLink(u"C:\\w\\second.bin", u"C:\\w\\old.bin"));
  // Both names lead to one file, so the count is 2 whichever name is asked.
  EXPECT_EQ(files.CountLinks(u"C:\\w\\second.bin"), 2u);
  std::uint32_t error = 0;
  const sys::OpenRequest createNew{sys::Access::kWrite, sys::Share::kNone,
                                   sys::Disposition::kCreateNew};
  EXPECT_FALSE(files.OpenFile(u"C:\\w\\old.bin", createNew, error));
  EXPECT_EQ(error, sys::error::kFileExists);
  EXPECT_EQ(files.ReadFile(u"C:\\w\\old.bin"), "old");

  auto file = files.OpenFile(u"C:\\w\\new.bin", createNew, error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->LinkCount(), 1u);
  // The first write leaves 1000 - 600 = 400 bytes. The next needs 500, fails as a whole and takes
  // nothing, so 400 are still free afterwards.
  EXPECT_TRUE(file->Write(std::vector<std::uint8_t>(600, 1)));
  EXPECT_FALSE(file->Write(std::vector<std::uint8_t>(500, 1)));  // the disk is full
  // The file has to be closed before the delete below, which an open handle would block.
  file.reset();
  EXPECT_EQ(machine.facts.GetFreeDiskBytes(), 400u);
  EXPECT_TRUE(files.DeleteFile(u"C:\\w\\new.bin"));
  EXPECT_EQ(machine.facts.GetFreeDiskBytes(), 1000u);
  // The lowest value is a mark that stays: deleting the file brings the free space back to 1000
  // but leaves this at 400.
  EXPECT_EQ(machine.facts.LowestFreeDiskBytes(), 400u);
}

TEST(SimFiles, EnvironmentAndMachineDefaults) {
  SimMachineConfig config;
  config.files.environment.erase(u"TEMP");
  config.files.environment[u"Path"] = u"C:\\Windows";
  SimMachine bare(config);
  EXPECT_FALSE(bare.files.GetEnvironmentVariable(u"TEMP"));
  EXPECT_EQ(bare.files.GetEnvironmentVariable(u"PATH"), u"C:\\Windows");

  std::filesystem::path root;
  {
    SimMachine machine;
    root = machine.root;
    const auto temp = machine.files.GetEnvironmentVariable(u"temp");
    ASSERT_TRUE(temp);
    EXPECT_EQ(*temp, u"C:\\Users\\user\\AppData\\Local\\Temp");
    EXPECT_EQ(machine.files.GetPathKind(*temp), sys::PathKind::kDirectory);
    EXPECT_EQ(machine.files.GetPathKind(u"C:\\Windows\\System32"), sys::PathKind::kDirectory);
    EXPECT_EQ(machine.files.GetCurrentDirectory(), u"C:\\");
    // On 64-bit Windows the known folder of a 32-bit program; only administrators write there.
    EXPECT_EQ(machine.files.GetProgramFilesFolder(), u"C:\\Program Files (x86)");
    EXPECT_TRUE(machine.files.IsAdministratorsOnly(u"C:\\Program Files (x86)"));
    machine.files.SetEnvironment(u"TEMP", std::nullopt);
    EXPECT_FALSE(machine.files.GetEnvironmentVariable(u"TEMP"));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace tarvolin::sim
