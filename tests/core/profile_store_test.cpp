#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
  TCaptureSettingList list{MissingKeyDefaults(0)};
  LoadSettingList(list, dir.File("Setting.ini"));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Setting.ini")));
}

TEST(ProfileStore, HandEditedFileLoadsByPositionWithDefaults) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  WriteFileBytes(path,
                 "; my profiles\r\n[a]\r\nProfileName=Game\r\nPixelFormat=261\r\nHotKey=-1\r\nFPS=0x0F\r\n"
                 "CapturePriority=$106\r\nAudioEnabled=0\r\n[b]\r\nFPS=abc\r\n[c]\r\n");
  TCaptureSettingList list;
  LoadSettingList(list, path);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ProfileName, "Game");
  EXPECT_EQ(list[0].PixelFormat, 5);        // low 8 bits of 261
  EXPECT_EQ(list[0].HotKey, -1);            // all 32 bits set
  EXPECT_EQ(list[0].FPS, 15);
  EXPECT_EQ(list[0].CapturePriority, 6);    // low 8 bits of 0x106
  EXPECT_FALSE(list[0].AudioEnabled);
  EXPECT_EQ(list[1].ProfileName, "Default2");
  EXPECT_EQ(list[1].FPS, 30);               // a number that does not convert takes the default
  // A section with nothing in it is the missing-key profile of its position.
  EXPECT_EQ(list[2], MissingKeyDefaults(2));
  EXPECT_EQ(list[2].ProfileName, "Default3");

  // Loading rewrote the file in normal form: the comment is gone, the sections keep their names.
  const std::string rewritten = ReadFileBytes(path);
  EXPECT_EQ(rewritten.rfind("[a]\r\nProfileName=Game\r\n", 0), 0u);
  EXPECT_NE(rewritten.find("\r\n\r\n[b]\r\nFPS=abc\r\n\r\n[c]\r\n\r\n"), std::string::npos);

  // Saving renames the sections by position and writes every key; HotKey as unsigned.
  SaveSettingList(list, path);
  const std::string saved = ReadFileBytes(path);
  EXPECT_EQ(saved, SettingListText(list));
  EXPECT_EQ(saved.rfind("[0]\r\nProfileName=Game\r\nCaptureAreaType=0\r\n", 0), 0u);
  EXPECT_NE(saved.find("\r\nHotKey=4294967295\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\n\r\n[1]\r\nProfileName=Default2\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\n\r\n[2]\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\nAudioInDeviceName=\r\n"), std::string::npos);

  TCaptureSettingList again;
  LoadSettingList(again, path);
  EXPECT_EQ(again, list);
}

TEST(ProfileStore, KeysAreWrittenInFileOrder) {
  TCaptureSetting s = MissingKeyDefaults(0);
  s.ProfileName = "P";
  const std::string text = SettingListText({s});
  const char* expected =
      "[0]\r\nProfileName=P\r\nCaptureAreaType=0\r\nTargetWindow=0\r\nSourceX=0\r\nSourceY=0\r\n"
      "SourceWidth=512\r\nSourceHeight=384\r\nSourceTransferAreaType=0\r\nDestX=0\r\nDestY=0\r\n"
      "DestWidth=512\r\nDestHeight=384\r\nDestTransferAreaType=2\r\nAviWidth=512\r\nAviHeight=384\r\n"
      "FPS=30\r\nPixelFormat=5\r\nMirrorVert=0\r\nMirrorHorz=0\r\nAudioInDeviceName=\r\nAudioEnabled=1\r\n"
      "AudioInDeviceNumber=-1\r\nAudioInFreq=44100\r\nAudioInQubit=16\r\nAudioInChannels=2\r\n"
      "AudioOutFormat=0\r\nAudioOutMP3Quality=5\r\nAudioOutMP3Bitrate=128\r\nCapturePriority=4\r\n"
      "EncodePriority=3\r\nHotKey=12\r\nHotKeyMod=3\r\nStowholdEnabled=0\r\nStowholdSize=90\r\n"
      "DesktopTrimingEnabled=0\r\nAudioInAvi=0\r\n\r\n";
  EXPECT_EQ(text, expected);
}

TEST(ProfileStore, EmptyListRemovesTheFile) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  SaveSettingList({MissingKeyDefaults(0), MissingKeyDefaults(1)}, path);
  ASSERT_TRUE(std::filesystem::exists(path));
  SaveSettingList({MissingKeyDefaults(0)}, path);  // delete of the middle/last keeps one
  TCaptureSettingList list;
  LoadSettingList(list, path);
  EXPECT_EQ(list.size(), 1u);
  SaveSettingList({}, path);  // delete of the last profile
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ProfileStore, ShiftJisProfileNamesSurvive) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  // ProfileName=ゲーム録画 in CP932.
  WriteFileBytes(path, std::string("[0]\r\nProfileName=\x83\x51\x81\x5B\x83\x80\x98\x5E\x89\xE6\r\n"));
  TCaptureSettingList list;
  LoadSettingList(list, path);
  ASSERT_EQ(list.size(), 1u);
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
  for (int i = 0; i < 200; ++i) bigger.push_back(MissingKeyDefaults(static_cast<size_t>(i)));
  // In a child whose files may not grow past 4 KiB (a full disk), the save fails half-way.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    SaveSettingList(bigger, path);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ReadFileBytes(path), before);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ProfileStore, ProgramFolderAndSettingFile) {
  InitProgramFolder("/some/where");
  EXPECT_EQ(ProgramFolder, "/some/where/");
  EXPECT_EQ(SettingFileName, "/some/where/Setting.ini");
  InitProgramFolder();
  ASSERT_FALSE(ProgramFolder.empty());
  EXPECT_EQ(ProgramFolder.back(), '/');
  EXPECT_EQ(SettingFileName, ProgramFolder + "Setting.ini");
}

TEST(ProfileStore, CliPrintsNormalFormAndRewritesTheFile) {
  TempDir dir;
  const std::string path = dir.File("Setting.ini");
  WriteFileBytes(path, "junk\n[x]\nProfileName=A\n\n[y]\n");
  auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "profiles", "--setting", path});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  TCaptureSettingList list;
  LoadSettingList(list, path);
  EXPECT_EQ(r.Out, SettingListText(list));
  EXPECT_EQ(ReadFileBytes(path).rfind("[x]\r\nProfileName=A\r\n\r\n[y]\r\n\r\n", 0), 0u);

  struct BadCall { std::vector<std::string> Args; };
  for (const auto& args : {std::vector<std::string>{"profiles", "--bogus"}, {"profiles", "--setting"},
                           {"profiles", "--setting", dir.File("absent.ini")}}) {
    std::vector<std::string> argv{test::BuiltProgram("quillo-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto bad = test::RunProcess(argv);
    EXPECT_EQ(bad.ExitCode, 2) << args.back();
    EXPECT_EQ(std::count(bad.Err.begin(), bad.Err.end(), '\n'), 1) << bad.Err;
  }
}

}  // namespace
}  // namespace qc
