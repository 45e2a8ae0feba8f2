// quillo-cli convert on the WAV files of today's tools (the extensible form sox writes for 24
// and 32 bits), on sources it must refuse, and the rule that an existing output is replaced
// only by a complete one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/au_test_source.h"
#include "audio/wave_in_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::U16At;
using test::U32At;

// Builds the command line as the built quillo-cli, then "convert", then the caller's arguments in
// order, and passes env through to RunProcess unchanged; an empty env is the default.
test::ProcessResult Convert(const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{test::BuiltProgram("quillo-cli"), "convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env);
}

// The files in dir, by name.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Sorting makes the listing independent of directory iteration order, so it can be compared with
  // a sorted vector literal.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AudioConvertFormats, SoxExtensibleFilesConvertExactly) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox is needed";
  // Both widths are written by sox in the extensible WAV form, which the next check makes sure of
  // before converting.
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    TempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    auto r = RunProcess({"sox", "-n", "-r", "48000", "-c", "2", "-b", std::to_string(bits), "-e",
                         "signed-integer", in, "synth", "0.5", "sine", "440", "sine", "661", "vol",
                         "0.7"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Offset 20 of the canonical header holds the format tag; 0xFFFE is the extensible tag, so a
    // failure here means sox did not produce the case under test.
    ASSERT_EQ(U16At(ReadFileBytes(in), 20), 0xFFFE) << "sox wrote the plain tag";
    r = Convert({in, out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string f = ReadFileBytes(out);
    // The output must carry the plain PCM tag 1, with channels at 22, rate at 24 and bits per
    // sample at 34 of a 44-byte header.
    EXPECT_EQ(U16At(f, 20), 1);
    EXPECT_EQ(U16At(f, 22), 2);
    EXPECT_EQ(U32At(f, 24), 48000u);
    EXPECT_EQ(U16At(f, 34), bits);
    // The samples are sox's own, byte for byte.
    const std::string raw = dir.File("in.raw");
    // Raw output holds only sox's sample bytes, the reference for both the data size at offset 40
    // and the data from offset 44.
    r = RunProcess({"sox", in, "-t", "raw", raw});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(U32At(f, 40), ReadFileBytes(raw).size());
    EXPECT_TRUE(f.substr(44) == ReadFileBytes(raw));
  }
}

TEST(AudioConvertFormats, BrokenSourcesAreRefused) {
  TempDir dir;
  const std::string data(4000, '\x11');
  struct Case {
    const char* Name;
    std::string File;
    std::string Out;
    std::string Message;
  } cases[] = {
      {"rate 0", test::PcmWave(1, 0, 16, data), "o.mp3", "a sample rate of 0 Hz"},
      {"rate all ones", test::PcmWave(1, 0xFFFFFFFF, 16, data), "o.wav",
       "a sample rate of 4294967295 Hz"},
      {"rate 1", test::PcmWave(1, 1, 16, data), "o.mp3", "a sample rate of 1 Hz"},
      {"24-bit into ADPCM", test::PcmWave(1, 8000, 24, data.substr(0, 3000)), "o.wav",
       "Cannot encode 24 bit sound into ADPCM."},
      {"32-bit into ADPCM", test::PcmWave(1, 8000, 32, data), "o.wav",
       "Cannot encode 32 bit sound into ADPCM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFileBytes(dir.File("in.wav"), c.File);
    std::vector<std::string> args{dir.File("in.wav"), dir.File(c.Out)};
    // Only the ADPCM cases ask for ADPCM; the rest select their encoder from the output's
    // extension.
    if (std::string(c.Name).find("ADPCM") != std::string::npos) args.push_back("--adpcm");
    auto r = Convert(args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    // Nothing is left behind.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"in.wav"});
  }
}

TEST(AudioConvertFormats, AFailedConversionLeavesTheOldOutput) {
  TempDir dir;
  test::WriteFileBytes(dir.File("in.wav"), test::PcmWave(2, 44100, 16, std::string(40000, '\x01')));
  test::WriteFileBytes(dir.File("old.mp3"), "the previous file");
  // Pointing the MP3 library at a path that does not exist makes the encoder fail to load, so the
  // conversion fails after the existing output was already there.
  auto r = Convert({dir.File("in.wav"), dir.File("old.mp3")},
                   {"QC_LAME_LIBRARY=/nonexistent/libmp3lame.so.0"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("old.mp3")), "the previous file");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"in.wav", "old.mp3"}));

  // A link at the output's name is replaced by the file, its target left alone.
  test::WriteFileBytes(dir.File("target.wav"), "not ours");
  std::filesystem::create_symlink(dir.File("target.wav"), dir.File("link.wav"));
  r = Convert({dir.File("in.wav"), dir.File("link.wav")});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadFileBytes(dir.File("target.wav")), "not ours");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("link.wav")));
  // 40044 is the 44-byte header plus the 40000 data bytes copied unchanged from the 16-bit input.
  EXPECT_EQ(ReadFileBytes(dir.File("link.wav")).size(), 40044u);
}

}  // namespace
}  // namespace qc
