/*
 * Tests how the profile store reads, normalises, saves and checks a list of capture profiles held
 * in an INI-style file. LoadSettingList reads a file into a TCaptureSettingList and may rewrite it
 * in normal form. ReadSettingList only reads, and returns an empty string on success or a message
 * otherwise. SaveSettingList writes SettingListText, the exact serialisation, or removes the file
 * for an empty list. Other tests cover text encodings, failed writes, symlinks, the quillo-cli
 * front end, load time against section count and the per-key value ranges.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/profile_store.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(ProfileStore, NoFileLeavesListAndCreatesNothing) {
  TempDir dir;
  // Seeded with one profile, so a load that wrongly cleared or replaced the list would show in the
  // size check.
  TCaptureSettingList list{MissingKeyDefaults(0)};
  LoadSettingList(list, dir.File("Setting.ini"));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Setting.ini")));
}

TEST(ProfileStore, HandEditedFileLoadsByPositionWithDefaults) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  // Mixes a comment line, a decimal value, "0x" and "$" hex, an unconvertible number and an empty
  // section, so one load covers each way a value is read.
  WriteFileBytes(
      path,
      "; my profiles\r\n[a]\r\nProfileName=Game\r\nPixelFormat=261\r\nHotKey=-1\r\nFPS=0x0F\r\n"
      "CapturePriority=$106\r\nAudioEnabled=0\r\n[b]\r\nFPS=abc\r\n[c]\r\n");
  TCaptureSettingList list;
  LoadSettingList(list, path);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ProfileName, "Game");
  // 261 is 0x105, whose low byte 0x05 gives 5.
  EXPECT_EQ(list[0].PixelFormat, 5);  // low 8 bits of 261
  EXPECT_EQ(list[0].HotKey, -1);      // all 32 bits set
  EXPECT_EQ(list[0].FPS, 15);
  // "$106" is 0x106, whose low byte is 6.
  EXPECT_EQ(list[0].CapturePriority, 6);  // low 8 bits of 0x106
  EXPECT_FALSE(list[0].AudioEnabled);
  EXPECT_FALSE(list[0].DrawCursor);  // stored before the pointer could be drawn: records as before
  // Section b has no ProfileName, so it gets the default name for position 1; position n is named
  // "Default" followed by n+1.
  EXPECT_EQ(list[1].ProfileName, "Default2");
  EXPECT_EQ(list[1].FPS, 30);  // a number that does not convert takes the default
  // A section with nothing in it is the missing-key profile of its position.
  EXPECT_EQ(list[2], MissingKeyDefaults(2));
  EXPECT_EQ(list[2].ProfileName, "Default3");

  // Loading rewrote the file in normal form: the comment is gone, the sections keep their names.
  const std::string rewritten = ReadFileBytes(path);
  // rfind with start 0 is a starts-with check: the file must now begin with section a's first
  // line.
  EXPECT_EQ(rewritten.rfind("[a]\r\nProfileName=Game\r\n", 0), 0u);
  // Normal form keeps only the keys each section had and keeps the unconvertible "abc" as written;
  // sections are separated by a blank line.
  EXPECT_NE(rewritten.find("\r\n\r\n[b]\r\nFPS=abc\r\n\r\n[c]\r\n\r\n"), std::string::npos);

  // Saving renames the sections by position and writes every key; HotKey as unsigned.
  SaveSettingList(list, path);
  const std::string saved = ReadFileBytes(path);
  // The saved bytes are exactly SettingListText, so that function defines the file format.
  EXPECT_EQ(saved, SettingListText(list));
  EXPECT_EQ(saved.rfind("[0]\r\nProfileName=Game\r\nCaptureAreaType=0\r\n", 0), 0u);
  // HotKey -1 is stored as its unsigned 32-bit value, 4294967295.
  EXPECT_NE(saved.find("\r\nHotKey=4294967295\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\n\r\n[1]\r\nProfileName=Default2\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\n\r\n[2]\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\nAudioInDeviceName=\r\n"), std::string::npos);

  TCaptureSettingList again;
  LoadSettingList(again, path);
  // Reading back what was saved must give an equal list.
  EXPECT_EQ(again, list);
}

TEST(ProfileStore, KeysAreWrittenInFileOrder) {
  TCaptureSetting s = MissingKeyDefaults(0);
  s.ProfileName = "P";
  const std::string text = SettingListText({s});
  const char* expected =
      "[0]\r\nProfileName=P\r\nCaptureAreaType=0\r\nTargetWindow=0\r\nSourceX=0\r\nSourceY=0\r\n"
      "SourceWidth=512\r\nSourceHeight=384\r\nSourceTransferAreaType=0\r\nDestX=0\r\nDestY=0\r\n"
      "DestWidth=512\r\nDestHeight=384\r\nDestTransferAreaType=2\r\nAviWidth=512\r\nAviHeight="
      "384\r\n"
      "FPS=30\r\nPixelFormat=5\r\nMirrorVert=0\r\nMirrorHorz=0\r\nAudioInDeviceName="
      "\r\nAudioEnabled=1\r\n"
      "AudioInDeviceNumber=-1\r\nAudioInFreq=44100\r\nAudioInQubit=16\r\nAudioInChannels=2\r\n"
      "AudioOutFormat=0\r\nAudioOutMP3Quality=5\r\nAudioOutMP3Bitrate=128\r\nCapturePriority=4\r\n"
      "EncodePriority=3\r\nHotKey=12\r\nHotKeyMod=3\r\nStowholdEnabled=0\r\nStowholdSize=90\r\n"
      "DesktopTrimingEnabled=0\r\nDrawCursor=0\r\nCaptureBackend=0\r\nAudioInAvi=0\r\n\r\n";
  // Every section lists every key, one "Key=value" line each, and ends with a blank line.
  EXPECT_EQ(text, expected);
}

// The enumerated keys keep the byte the file holds, named values and values outside every list
// alike: a file in normal form reads and saves to the same bytes.
TEST(ProfileStore, EnumeratedKeysRoundTripByteForByte) {
  using TKeyValues = std::vector<std::pair<std::string, std::string>>;
  // Profile position's section in normal form with the given values put in.
  auto section = [](size_t position, const TKeyValues& values) {
    std::string text = SettingListText({MissingKeyDefaults(position)});
    // Index 1 is the digit of the leading "[0]"; for position 2 it becomes "[2]".
    text.replace(1, 1, std::to_string(position));  // "[0]"
    for (const auto& [key, value] : values) {
      // Searching with the preceding CRLF and the trailing '=' matches only a whole key name at
      // the start of a line.
      const size_t at = text.find("\r\n" + key + "=");
      EXPECT_NE(at, std::string::npos) << key;
      // Skips 2 bytes of CRLF, the key and 1 byte of '='; for "FPS" found at offset a, the value
      // starts at a+6.
      const size_t from = at + 3 + key.size();
      text.replace(from, text.find("\r\n", from) - from, value);
    }
    return text;
  };
  // Section 2 holds values outside every named list, such as TargetWindow 255 and CapturePriority
  // 200, which must survive unchanged.
  const std::string file = section(0, {{"TargetWindow", "1"},
                                       {"CaptureAreaType", "1"},
                                       {"SourceTransferAreaType", "1"},
                                       {"DestTransferAreaType", "0"},
                                       {"PixelFormat", "3"},
                                       {"AudioOutFormat", "1"},
                                       {"CapturePriority", "6"},
                                       {"EncodePriority", "0"},
                                       {"CaptureBackend", "2"}}) +
                           section(1, {{"TargetWindow", "2"},
                                       {"DestTransferAreaType", "1"},
                                       {"PixelFormat", "6"},
                                       {"CapturePriority", "0"},
                                       {"EncodePriority", "6"},
                                       {"CaptureBackend", "1"}}) +
                           section(2, {{"TargetWindow", "255"},
                                       {"CaptureAreaType", "7"},
                                       {"SourceTransferAreaType", "2"},
                                       {"DestTransferAreaType", "3"},
                                       {"PixelFormat", "4"},
                                       {"AudioOutFormat", "9"},
                                       {"CapturePriority", "200"},
                                       {"EncodePriority", "7"},
                                       {"CaptureBackend", "3"}});
  TempDir dir;
  WriteFileBytes(dir.File("in.ini"), file);
  TCaptureSettingList list;
  ASSERT_EQ(ReadSettingList(list, dir.File("in.ini")), "");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].TargetWindow, twActiveWindow);
  EXPECT_EQ(list[0].CaptureAreaType, caClientArea);
  EXPECT_EQ(list[0].SourceTransferAreaType, stCustomRect);
  EXPECT_EQ(list[0].DestTransferAreaType, dtWholePicture);
  EXPECT_EQ(list[0].PixelFormat, pf8bit);
  EXPECT_EQ(list[0].AudioOutFormat, afMP3);
  // StoredValue gives the byte a priority is stored as; "6" must read as the time-critical
  // priority.
  EXPECT_EQ(list[0].CapturePriority, StoredValue(TThreadPriority::tpTimeCritical));
  EXPECT_EQ(list[1].TargetWindow, twChosenWindow);
  EXPECT_EQ(list[1].DestTransferAreaType, dtCustomRect);
  EXPECT_EQ(list[1].PixelFormat, pf24bit);
  EXPECT_EQ(list[2].PixelFormat, 4);
  // A value no name covers is kept as its raw number, not clamped or replaced.
  EXPECT_EQ(list[2].CapturePriority, 200);

  SaveSettingList(list, dir.File("out.ini"));
  // Byte-for-byte equality shows that neither named nor unnamed values were changed.
  EXPECT_EQ(ReadFileBytes(dir.File("out.ini")), file);
}

TEST(ProfileStore, EmptyListRemovesTheFile) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  SaveSettingList({MissingKeyDefaults(0), MissingKeyDefaults(1)}, path);
  ASSERT_TRUE(std::filesystem::exists(path));
  // Saving a shorter, non-empty list still writes the file.
  SaveSettingList({MissingKeyDefaults(0)}, path);  // delete of the middle/last keeps one
  TCaptureSettingList list;
  LoadSettingList(list, path);
  EXPECT_EQ(list.size(), 1u);
  // An empty list removes the file instead of writing an empty one.
  SaveSettingList({}, path);  // delete of the last profile
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ProfileStore, ShiftJisProfileNamesSurvive) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  // ProfileName=ゲーム録画 in CP932.
  WriteFileBytes(path,
                 std::string("[0]\r\nProfileName=\x83\x51\x81\x5B\x83\x80\x98\x5E\x89\xE6\r\n"));
  TCaptureSettingList list;
  LoadSettingList(list, path);
  ASSERT_EQ(list.size(), 1u);
  // The name read from the CP932 bytes is compared as UTF-8.
  EXPECT_EQ(list[0].ProfileName, "ゲーム録画");
  // Written back as UTF-8.
  EXPECT_NE(ReadFileBytes(path).find("ProfileName=ゲーム録画\r\n"), std::string::npos);
}

TEST(ProfileStore, SaveThatCannotBeWrittenLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  TCaptureSettingList old{MissingKeyDefaults(0)};
  SaveSettingList(old, path);
  const std::string before = ReadFileBytes(path);

  TCaptureSettingList bigger;
  // Two hundred sections far exceed the 4 KiB limit set below, so the write must fail part way.
  for (int i = 0; i < 200; ++i) bigger.push_back(MissingKeyDefaults(static_cast<size_t>(i)));
  // In a child whose files may not grow past 4 KiB (a full disk), the save fails half-way.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    SaveSettingList(bigger, path);
    // _exit skips the test framework's exit handlers in the forked copy.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit shows the failed save was handled, not a crash.
  ASSERT_TRUE(WIFEXITED(status));
  // The old file is still whole because the new text never replaced it.
  EXPECT_EQ(ReadFileBytes(path), before);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ProfileStore, ProgramFolderAndSettingFile) {
  // A trailing '/' is added, and Setting.ini sits in that folder.
  InitProgramFolder("/some/where");
  EXPECT_EQ(ProgramFolder, "/some/where/");
  EXPECT_EQ(SettingFileName, "/some/where/Setting.ini");
  // With no argument a folder is still chosen, and it also ends in '/'.
  InitProgramFolder();
  ASSERT_FALSE(ProgramFolder.empty());
  EXPECT_EQ(ProgramFolder.back(), '/');
  EXPECT_EQ(SettingFileName, ProgramFolder + "Setting.ini");
}

TEST(ProfileStore, CliPrintsNormalFormAndLeavesTheFileAlone) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  const std::string handEdited = "junk\n[x]\nProfileName=A\n\n[y]\n";
  WriteFileBytes(path, handEdited);
  auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "profiles", "--setting", path});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Listing profiles must not normalise the hand-edited file.
  EXPECT_EQ(ReadFileBytes(path), handEdited);  // only read, so never written
  auto rec = test::RunProcess(
      {test::BuiltProgram("quillo-cli"), "record", "--setting", path, "--profile", "none"});
  // A record request for the profile name "none" exits with code 2 and still leaves the file
  // untouched.
  EXPECT_EQ(rec.ExitCode, 2) << rec.Err;
  EXPECT_EQ(ReadFileBytes(path), handEdited);
  TCaptureSettingList list;
  LoadSettingList(list, path);
  // The printed text is the normal form the file would load to.
  EXPECT_EQ(r.Out, SettingListText(list));

  // An unknown option, a --setting with no value and a missing file each give exit code 2 and a
  // single error line.
  for (const auto& args : {std::vector<std::string>{"profiles", "--bogus"},
                           {"profiles", "--setting"},
                           {"profiles", "--setting", dir.File("absent.ini")}}) {
    std::vector<std::string> argv{test::BuiltProgram("quillo-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto bad = test::RunProcess(argv);
    EXPECT_EQ(bad.ExitCode, 2) << args.back();
    EXPECT_EQ(std::count(bad.Err.begin(), bad.Err.end(), '\n'), 1) << bad.Err;
  }
  // QUILLO_LANG=en fixes the help text's language so its first line can be matched.
  auto help = test::RunProcess({test::BuiltProgram("quillo-cli"), "profiles", "--help"},
                               {"QUILLO_LANG=en"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Out.rfind("usage: quillo-cli profiles", 0), 0u) << help.Out;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N-1 drops the literal's closing NUL; passing the length keeps NULs inside the literal.
  return std::string(text, N - 1);
}

// Files that are no text: reading them reports why and leaves every byte, whoever reads.
TEST(ProfileStore, FileThatIsNoTextIsReportedAndLeftAlone) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"UTF-16", Bytes("\xFF\xFE[\0"
                       "0\0]\0\r\0\n\0P\0=\0A\0")},
      {"binary", Bytes("\x7F"
                       "ELF\x02\x01\x01\0\0\0[0]\r\nProfileName=A\r\n\x01\x02")},
      {"NUL inside", Bytes("[0]\r\nProfileName=A\r\n\0[1]\r\nProfileName=B\r\nFPS=10\r\n")},
      {"neither UTF-8 nor Shift-JIS", "[0]\r\nProfileName=\x81\x7F\xFD\xFE\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string path = dir.File("Setting.ini");
    WriteFileBytes(path, c.Bytes);
    TCaptureSettingList list{MissingKeyDefaults(0)};
    // A non-empty result is the error message.
    EXPECT_NE(LoadSettingList(list, path), "");
    // A failed load leaves the list empty, not holding the seeded profile.
    EXPECT_TRUE(list.empty());
    // The message begins with the file's path followed by ": ".
    EXPECT_NE(ReadSettingList(list, path).find(path + ": "), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path), c.Bytes);

    auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "profiles", "--setting", path});
    // An unreadable file gives exit code 1, unlike the usage errors that give 2.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(path), std::string::npos) << r.Err;
    // DISPLAY is set empty for the recording run.
    auto rec = test::RunProcess({test::BuiltProgram("quillo-cli"), "record", "--setting", path,
                                 "--profile", "A", "-o", dir.File("o.avi")},
                                {"DISPLAY="});
    EXPECT_NE(rec.ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(path), c.Bytes);
    // Only Setting.ini remains: no temporary file and no o.avi were made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}),
              1);  // nothing else
  }
}

// The window normalises a readable profile file, but only when that changes a byte; a file
// without sections is not one of ours and stays. Reading alone (ReadSettingList) never writes.
TEST(ProfileStore, OnlyAReadableProfileFileIsNormalisedAndOnlyWhenItDiffers) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  TCaptureSettingList list;
  const std::string comments = "; nothing but notes\r\nkey=value\r\n";
  WriteFileBytes(path, comments);
  // A file without sections loads as an empty list with no error and is not rewritten.
  EXPECT_EQ(LoadSettingList(list, path), "");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ReadFileBytes(path), comments);

  const std::string handEdited = "; mine\n[0]\nProfileName=A\n";
  WriteFileBytes(path, handEdited);
  // ReadSettingList leaves the LF-only, commented file as it is.
  EXPECT_EQ(ReadSettingList(list, path), "");
  EXPECT_EQ(ReadFileBytes(path), handEdited);
  EXPECT_EQ(LoadSettingList(list, path), "");
  // LoadSettingList rewrites it: comment dropped, CRLF line ends, blank line after the section.
  EXPECT_EQ(ReadFileBytes(path), "[0]\r\nProfileName=A\r\n\r\n");

  // Already in normal form: the same file stays (same inode, so nothing was replaced).
  struct stat st1 {
  }, st2{};
  ASSERT_EQ(::stat(path.c_str(), &st1), 0);
  EXPECT_EQ(LoadSettingList(list, path), "");
  ASSERT_EQ(::stat(path.c_str(), &st2), 0);
  // The same inode shows the file was not replaced when normal form already matched.
  EXPECT_EQ(st1.st_ino, st2.st_ino);
}

// A Setting.ini that is a link into a dotfiles folder stays a link: saves and normalising
// replace the target, through a temporary file beside the target.
TEST(ProfileStore, SymlinkedFileStaysALink) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "dotfiles");
  std::filesystem::create_directory(dir.Path() / "app");
  const std::string target = dir.File("dotfiles/quillo.ini");
  const std::string link = dir.File("app/Setting.ini");
  WriteFileBytes(target, "[0]\nProfileName=A\n");
  // A relative link, resolved from the app folder.
  std::filesystem::create_symlink("../dotfiles/quillo.ini", link);
  const auto count = [](const std::filesystem::path& p) {
    return std::distance(std::filesystem::directory_iterator(p), {});
  };

  TCaptureSettingList list;
  EXPECT_EQ(LoadSettingList(list, link), "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // Normalising went through the link to the target, and the link is still a link.
  EXPECT_EQ(ReadFileBytes(target), "[0]\r\nProfileName=A\r\n\r\n");

  list.push_back(MissingKeyDefaults(1));
  SaveSettingList(list, link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(target), SettingListText(list));
  // One entry in each folder: no temporary file was left beside the target or the link.
  EXPECT_EQ(count(dir.Path() / "dotfiles"), 1);
  EXPECT_EQ(count(dir.Path() / "app"), 1);

  SaveSettingList({}, link);  // the last profile deleted
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // Through a link an empty list leaves the target empty rather than removing it, so the link
  // never dangles.
  EXPECT_EQ(ReadFileBytes(target), "");
  TCaptureSettingList none{MissingKeyDefaults(0)};
  LoadSettingList(none, link);
  // An empty file loads as an empty list.
  EXPECT_TRUE(none.empty());
}

// Section lookups must not grow with the section count: ten times the sections may take about
// ten times as long, not a hundred (thread CPU time, the best of three, so a busy machine does not
// count).
TEST(ProfileStore, LoadingIsLinearInTheSectionCount) {
  TempDir dir;
  const auto fileOf = [&](int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i)
      text += "[" + std::to_string(i) + "]\r\nProfileName=P\r\nFPS=10\r\n";
    const std::string path = dir.File(std::to_string(sections) + ".ini");
    WriteFileBytes(path, text);
    return path;
  };
  // Thread CPU time leaves out time the thread spent waiting or descheduled.
  const auto cpuSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const auto bestLoad = [&](const std::string& path, int sections) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double start = cpuSeconds();
      // Every key of every profile is looked up by its section's name.
      TCaptureSettingList list;
      EXPECT_EQ(ReadSettingList(list, path), "");
      EXPECT_EQ(list.size(), static_cast<size_t>(sections));
      // The best of three runs drops runs slowed by other load.
      best = std::min(best, cpuSeconds() - start);
    }
    return best;
  };
  const double small = bestLoad(fileOf(500), 500);
  const double large = bestLoad(fileOf(5000), 5000);
  // Ten times the sections is allowed 35 times the time; the 1e-4 floor keeps a tiny small time
  // from making the bound too tight, for example small 0.00005 s gives 0.0035 s.
  EXPECT_LT(large, 35 * std::max(small, 1e-4))
      << "500 sections " << small << " s, 5000 sections " << large << " s";
}

TEST(ProfileStore, ValuesOutsideTheWindowsRangesAreNamed) {
  struct Case {
    const char* Key;
    const char* Value;
    bool Ok;
    const char* Allowed;
  };
  const Case cases[] = {
      {"FPS", "30", true, ""},
      {"FPS", "99999", false, "1 to 30"},
      {"fps", "0", false, "1 to 30"},
      {"FPS", "abc", false, "1 to 30"},
      {"SourceX", "0", true, ""},
      {"SourceX", "-1", false, "0 to 2000"},
      {"AviWidth", "2000", true, ""},
      {"AviWidth", "2001", false, "1 to 2000"},
      {"StowholdSize", "101", false, "1 to 100"},
      {"PixelFormat", "5", true, ""},
      {"PixelFormat", "261", false, "3, 5, 6"},
      {"AudioInFreq", "32000", false, "48000, 44100, 22050"},
      {"HotKey", "0x0C", true, ""},
      {"HotKey", "13", false, "0 to 12"},
      {"ProfileName", "anything", true, ""},
      {"AudioInDeviceNumber", "7", true, ""},
  };
  for (const Case& c : cases) {
    std::string allowed;
    EXPECT_EQ(ProfileValueInRange(c.Key, c.Value, allowed), c.Ok) << c.Key << "=" << c.Value;
    if (!c.Ok) {
      EXPECT_EQ(allowed, c.Allowed) << c.Key;
    }
  }
  std::string allowed;
  // The fourth argument raises the width's upper bound, here to 3840.
  EXPECT_TRUE(ProfileValueInRange("AviWidth", "3840", allowed, 3840));  // a larger screen's bound
}

}  // namespace
}  // namespace qc
