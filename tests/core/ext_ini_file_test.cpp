/*
 * Tests an INI component bound to one file: how it loads and normalises text, reads typed values,
 * matches names, orders writes, updates at once, and treats missing or unreadable files. Each test
 * writes raw bytes into a temporary folder, opens them through IniOnFile, and compares either the
 * values read or the exact bytes that Update writes back. Written files use CRLF line endings and
 * end every section with one empty line.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ext_ini_file.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// An INI component on a file of the temporary folder, as the profile store uses it.
struct IniOnFile {
  explicit IniOnFile(const TempDir& dir, const std::string& name = "t.ini")
      : Ini(dir.File("prog")), Path(dir.File(name)) {
    Ini.SetDefaultFolder(TDefaultFolder::dfUser);
    Ini.SetFileName(Path);
  }
  TExtIniFile Ini;
  // Kept so tests can read back the bytes the component wrote.
  std::string Path;
};

TEST(ExtIniFile, LoadNormalisesAndKeepsOtherLinesVerbatim) {
  TempDir dir;
  WriteFileBytes(
      dir.File("t.ini"),
      "x=1\n; before\r\n[One]\r\nkey = value \r\n\r\nq\r; comment\n[Two]\nk=v\n[Two]\nk=second");
  {
    IniOnFile f(dir);
    ASSERT_EQ(f.Ini.SectionCount(), 3);
    // The file is checked after the component is destroyed, so destruction must not change what
    // Update wrote.
    f.Ini.Update();
  }
  // Lines before the first section and the bare "q" line are dropped, as is the empty line inside
  // [One]. CR, LF and CRLF all become CRLF, spaces around "=" are kept, and the repeated [Two]
  // stays a separate section, which is why three sections are counted.
  EXPECT_EQ(
      ReadFileBytes(dir.File("t.ini")),
      "[One]\r\nkey = value \r\n; comment\r\n\r\n[Two]\r\nk=v\r\n\r\n[Two]\r\nk=second\r\n\r\n");
}

TEST(ExtIniFile, ReadsRawAndTypedValues) {
  TempDir dir;
  WriteFileBytes(
      dir.File("t.ini"),
      "[s]\nkey =  spaced\nhex=0x1F\ndollar=$1F\nletters=abc\nempty=\nneg=-1\nbig=4294967295\n"
      "t=TRUE\ny=yes\none=1\nzero=0\nhexneg=$FFFFFFFF\nover=2147483648\nX0=0X10\n");
  IniOnFile f(dir);
  const TExtIniFile& ini = f.Ini;
  // Key matching is exact, trailing space included, and the value keeps its leading spaces. An
  // empty value returns "" rather than the default.
  EXPECT_EQ(ini.ReadString("s", "key ", "d"), "  spaced");
  EXPECT_EQ(ini.ReadString("s", "key", "d"), "d");
  EXPECT_EQ(ini.ReadString("s", "empty", "d"), "");
  EXPECT_EQ(ini.ReadString("missing", "empty", "d"), "d");

  struct IntCase {
    const char* Key;
    int32_t Expected;
  };
  // Integers take 0x, 0X and $ hex. $FFFFFFFF wraps to -1, while 2147483648 is out of range and
  // falls back to the default, as do letters and empty text.
  for (const IntCase& c : {IntCase{"hex", 31},
                           {"dollar", 31},
                           {"letters", 99},
                           {"empty", 99},
                           {"neg", -1},
                           {"hexneg", -1},
                           {"over", 99},
                           {"X0", 16},
                           {"absent", 99}}) {
    EXPECT_EQ(ini.ReadInteger("s", c.Key, 99), c.Expected) << c.Key;
  }
  struct CardCase {
    const char* Key;
    uint32_t Expected;
  };
  // Cardinals read -1 as 0xFFFFFFFF and accept $ hex, but "0x1F" yields the default 7.
  for (const CardCase& c : {CardCase{"neg", 0xFFFFFFFFu},
                            {"big", 0xFFFFFFFFu},
                            {"dollar", 31},
                            {"hex", 7},
                            {"letters", 7},
                            {"absent", 7}}) {
    EXPECT_EQ(ini.ReadCardinal("s", c.Key, 7), c.Expected) << c.Key;
  }
  struct BoolCase {
    const char* Key;
    bool Def;
    bool Expected;
  };
  // "TRUE" and "1" are true. "yes", "0" and an empty value are false whatever the default; only an
  // absent key returns it.
  for (const BoolCase& c : {BoolCase{"t", false, true},
                            {"y", true, false},
                            {"one", false, true},
                            {"zero", true, false},
                            {"empty", true, false},
                            {"absent", true, true}}) {
    EXPECT_EQ(ini.ReadBool("s", c.Key, c.Def), c.Expected) << c.Key;
  }
}

TEST(ExtIniFile, SectionAndKeyNamesIgnoreCaseUnlessAsked) {
  TempDir dir;
  WriteFileBytes(dir.File("t.ini"), "[0]\nName=a\n[Sec]\nKey=b\n");
  IniOnFile f(dir);
  // A name with either bracket or both still finds section 0.
  for (const char* name : {"0", "[0]", "[0", "0]"})
    EXPECT_EQ(f.Ini.IndexOfSection(name), 0) << name;
  EXPECT_EQ(f.Ini.ReadString("sec", "key", "-"), "b");
  f.Ini.SetCaseSensitive(true);
  EXPECT_EQ(f.Ini.ReadString("sec", "Key", "-"), "-");
  EXPECT_EQ(f.Ini.ReadString("Sec", "key", "-"), "-");
  EXPECT_EQ(f.Ini.ReadString("Sec", "Key", "-"), "b");
  EXPECT_EQ(f.Ini.SectionName(1), "Sec");
  // Out-of-range indexes in either direction give an empty name.
  EXPECT_EQ(f.Ini.SectionName(2), "");
  EXPECT_EQ(f.Ini.SectionName(-1), "");
}

TEST(ExtIniFile, WriteRules) {
  TempDir dir;
  IniOnFile f(dir);
  f.Ini.WriteString("s", "a", "1");
  f.Ini.WriteString("s", "e", "");
  f.Ini.WriteString("s", "b", "2");
  f.Ini.WriteString("s", "e", "");   // an empty value moves to the end, once
  f.Ini.WriteString("s", "a", "3");  // a non-empty value keeps its place
  f.Ini.WriteCardinal("s", "c", 0xFFFFFFFFu);
  f.Ini.WriteInteger("s", "i", -5);
  f.Ini.WriteBool("t", "b", true);
  // Sections appear in the order first written, c and i follow the moved e, the cardinal is
  // written in decimal and true is written as 1.
  f.Ini.Update();
  EXPECT_EQ(ReadFileBytes(f.Path),
            "[s]\r\na=3\r\nb=2\r\ne=\r\nc=4294967295\r\ni=-5\r\n\r\n[t]\r\nb=1\r\n\r\n");
  EXPECT_EQ(f.Ini.ReadCardinal("s", "c", 0), 0xFFFFFFFFu);
}

TEST(ExtIniFile, UpdateAtOnceWritesEveryChange) {
  TempDir dir;
  IniOnFile f(dir);
  int updates = 0;
  f.Ini.OnUpdate = [&](TExtIniFile&) { ++updates; };
  f.Ini.SetUpdateAtOnce(true);
  // Switching the mode on runs one update itself, so after two writes the count is 3.
  EXPECT_EQ(updates, 1);
  f.Ini.WriteInteger("s", "k", 1);
  EXPECT_EQ(ReadFileBytes(f.Path), "[s]\r\nk=1\r\n\r\n");
  f.Ini.WriteInteger("s", "k", 2);
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(ReadFileBytes(f.Path), "[s]\r\nk=2\r\n\r\n");
}

TEST(ExtIniFile, MissingFileStartsEmptyAndUpdateCreatesIt) {
  TempDir dir;
  std::string path;
  {
    IniOnFile f(dir, "new.ini");
    path = f.Path;
    EXPECT_EQ(f.Ini.SectionCount(), 0);
    // An empty component writes an empty file, and destruction leaves it empty.
    f.Ini.Update();
    EXPECT_EQ(ReadFileBytes(path), "");
  }
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST(ExtIniFile, ShiftJisFileKeepsItsJapaneseText) {
  TempDir dir;
  // "[0]" / "ProfileName=録画" in CP932 (録 = 0x985E, 画 = 0x89E6).
  WriteFileBytes(dir.File("t.ini"), std::string("[0]\r\nProfileName=\x98\x5E\x89\xE6\r\n"));
  IniOnFile f(dir);
  // CP932 bytes come back as UTF-8 text.
  EXPECT_EQ(f.Ini.ReadString("0", "ProfileName", ""), "録画");
}

// A file the component cannot read as text loads as empty and is never written back by itself.
TEST(ExtIniFile, FileThatIsNoTextIsNeverRewrittenByItself) {
  TempDir dir;
  const char raw[] = "[s]\r\nk=v\r\n\0\0binary";
  // Built with an explicit length so the embedded NUL bytes stay in the file; the plain literal
  // constructor would stop at the first NUL.
  const std::string bytes(raw, sizeof raw - 1);
  WriteFileBytes(dir.File("t.ini"), bytes);
  {
    IniOnFile f(dir);
    EXPECT_EQ(f.Ini.SectionCount(), 0);
    EXPECT_NE(f.Ini.LoadProblem(), "");
    f.Ini.SetFileName(dir.File("other.ini"));  // a change of location saves the old content first
  }
  // Neither the change of location nor either destruction touched the original bytes.
  EXPECT_EQ(ReadFileBytes(dir.File("t.ini")), bytes);
  {
    IniOnFile f(dir);  // and destruction writes nothing either
  }
  EXPECT_EQ(ReadFileBytes(dir.File("t.ini")), bytes);
}

}  // namespace
}  // namespace qc
