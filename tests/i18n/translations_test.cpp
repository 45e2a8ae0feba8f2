// The translation files: every text in them is translated, they hold what the sources say, the
// embedded translations answer qc::Tr; and the environment's choice of language.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "i18n/language.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qc::i18n {
namespace {

// One message of a .ts file: the context it was found under, its source text, its translation and
// the translation's type attribute.
struct TMessage {
  std::string Context;
  std::string Source;
  std::string Translation;
  std::string Type;  // the translation's type attribute: "unfinished", "vanished", ... or none
};

// Walks the start elements in document order. A name element sets the current context, and each
// later message element copies it. Source and translation fill the most recent message, and those
// elements are skipped before any message exists. Open and parse failures are only recorded as
// test failures, so whatever was read is still returned.
std::vector<TMessage> ReadTs(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  QXmlStreamReader xml(&file);
  std::vector<TMessage> messages;
  std::string context;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QStringLiteral("name")) {
      context = xml.readElementText().toStdString();
    } else if (xml.name() == QStringLiteral("message")) {
      messages.emplace_back();
      messages.back().Context = context;
    } else if (xml.name() == QStringLiteral("source") && !messages.empty()) {
      messages.back().Source = xml.readElementText().toStdString();
    } else if (xml.name() == QStringLiteral("translation") && !messages.empty()) {
      // The attribute must be read before readElementText, which moves the reader to the element's
      // end tag.
      messages.back().Type =
          xml.attributes().value(QStringLiteral("type")).toString().toStdString();
      messages.back().Translation = xml.readElementText().toStdString();
    }
  }
  EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
  return messages;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects every "%" followed by a digit 1 to 9 as a two-character string, and the multiset keeps
// the counts. For "%1 of %2 at 100%" it gives {%1, %2}: the final "%" has no following character
// and the loop stops before it. "%10" counts as "%1".
std::multiset<std::string> Placeholders(const std::string& text) {
  std::multiset<std::string> found;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text.substr(i, 2));
  }
  return found;
}

// Characters of Japanese writing (kana, kanji, full-width forms) in UTF-8: lead bytes E3 to E9
// and EF BC to EF BF.
bool HasJapanese(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0xe3 && byte <= 0xe9) return true;
    if (byte == 0xef && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xbc) {
      return true;
    }
  }
  return false;
}

// CliOnly chooses the folders under src: true takes only the cli folder, false takes every other
// folder. It also chooses the source and target languages given to lupdate.
struct TTsFile {
  const char* Name;
  TLanguage Language;
  // The source folders the file's texts come from.
  bool CliOnly;
};
const TTsFile kTsFiles[] = {
    {"quillo_en.ts", TLanguage::English, false},
    {"quillo_ja.ts", TLanguage::Japanese, true},
};

std::string TsPath(const TTsFile& file) {
  return std::string(QC_SOURCE_DIR) + "/src/i18n/" + file.Name;
}

TEST(Translations, EveryTextIsTranslated) {
  for (const TTsFile& file : kTsFiles) {
    SCOPED_TRACE(file.Name);
    const std::vector<TMessage> messages = ReadTs(TsPath(file));
    // A file that failed to open or parse yields few or no messages, which would otherwise pass
    // every check below.
    EXPECT_GT(messages.size(), 10u);
    for (const TMessage& m : messages) {
      SCOPED_TRACE(m.Context + " / " + m.Source);
      // An empty type means the entry is neither marked unfinished nor vanished.
      EXPECT_EQ(m.Type, "");
      EXPECT_FALSE(m.Translation.empty());
      // A translation equal to its source counts as untranslated.
      EXPECT_NE(m.Translation, m.Source);
      EXPECT_EQ(Placeholders(m.Translation), Placeholders(m.Source));
      if (file.Language == TLanguage::English) {
        EXPECT_FALSE(HasJapanese(m.Translation));
      }
    }
  }
}

// The embedded translations answer qc::Tr with the file's texts; the other file's texts, written
// in the chosen language, stay as written.
TEST(Translations, EmbeddedTranslationsAnswerTr) {
  for (const TTsFile& file : kTsFiles) {
    SCOPED_TRACE(file.Name);
    // Each file's translations are installed in turn, and then every message is looked up by its
    // context and source.
    ASSERT_TRUE(InstallTranslations(file.Language));
    for (const TMessage& m : ReadTs(TsPath(file))) {
      EXPECT_EQ(Tr(m.Context.c_str(), m.Source.c_str()), m.Translation) << m.Source;
    }
    for (const TTsFile& other : kTsFiles) {
      // Entries are compared by address to skip the file being checked.
      if (&other == &file) continue;
      for (const TMessage& m : ReadTs(TsPath(other))) {
        EXPECT_EQ(Tr(m.Context.c_str(), m.Source.c_str()), m.Source);
      }
    }
  }
  // A context that exists in no file returns the source text unchanged.
  EXPECT_EQ(Tr("NoSuchContext", "録画"), "録画");
}

// lupdate over the sources leaves the committed files as they are: no text is missing from them
// and none is left over.
TEST(Translations, FilesHoldWhatTheSourcesSay) {
  // lupdate writes into copies inside the temporary folder, so the committed files are only read.
  const test::TempDir dir;
  for (const TTsFile& file : kTsFiles) {
    SCOPED_TRACE(file.Name);
    const std::filesystem::path copy = dir.Path() / file.Name;
    std::filesystem::copy_file(TsPath(file), copy);
    // -no-obsolete drops texts the sources no longer hold, and "-locations none" keeps source
    // positions out of the file. The aliases make lupdate collect Tr and QC_TRANSLATE_NOOP as
    // translation calls.
    std::vector<std::string> argv{
        QC_LUPDATE, "-no-obsolete",       "-locations",
        "none",     "-tr-function-alias", "translate+=Tr,QT_TRANSLATE_NOOP+=QC_TRANSLATE_NOOP"};
    // The cli sources are written in English and translated to Japanese; all other sources are
    // written in Japanese and translated to English.
    argv.insert(argv.end(), {"-source-language", file.CliOnly ? "en_US" : "ja_JP",
                             "-target-language", file.CliOnly ? "ja_JP" : "en_US"});
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(QC_SOURCE_DIR) / "src")) {
      // Only the direct subfolders of src are passed. Files directly in src are not.
      const bool cli = entry.path().filename() == "cli";
      if (entry.is_directory() && cli == file.CliOnly) argv.push_back(entry.path().string());
    }
    argv.insert(argv.end(), {"-ts", copy.string()});
    const test::ProcessResult r = test::RunProcess(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The files are compared byte for byte, so any text lupdate adds or drops makes the two
    // differ.
    EXPECT_EQ(ReadFile(copy), ReadFile(TsPath(file)))
        << "the sources' texts differ from " << file.Name
        << "; build the target update_translations and translate the new texts";
  }
}

// Sets or unsets the language variables for one case, and restores them.
class TLanguageEnvironment {
 public:
  // The order matches the Values order of the cases below, and the constructor indexes both arrays
  // alike.
  static constexpr const char* kNames[] = {"QUILLO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                           "LANG"};
  // An unset variable is saved as nullopt, so the destructor unsets it again instead of leaving it
  // set to an empty string.
  explicit TLanguageEnvironment(const std::optional<std::string> (&values)[5]) {
    for (size_t i = 0; i < 5; ++i) {
      const char* old = std::getenv(kNames[i]);
      if (old != nullptr) Saved[i] = old;
      Set(kNames[i], values[i]);
    }
  }
  ~TLanguageEnvironment() {
    for (size_t i = 0; i < 5; ++i) Set(kNames[i], Saved[i]);
  }
  // Copies are deleted so each saved environment is restored exactly once.
  TLanguageEnvironment(const TLanguageEnvironment&) = delete;
  TLanguageEnvironment& operator=(const TLanguageEnvironment&) = delete;

 private:
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> Saved[5];
};

TEST(LanguageChoice, FollowsTheEnvironment) {
  const auto none = std::nullopt;
  const auto ja = TLanguage::Japanese;
  const auto en = TLanguage::English;
  struct Case {
    // QUILLO_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::optional<std::string> Values[5];
    TLanguage Expected;
  };
  // The first non-empty variable in the order QUILLO_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG
  // decides. For example, {none, "", "", "", "ja_JP.eucJP"} skips the three empty values and
  // reaches LANG, giving Japanese. A deciding value that is not Japanese, such as de_DE or C,
  // gives English, even when a later variable says ja.
  const Case cases[] = {
      {{none, none, none, none, none}, en},
      {{none, none, none, none, "C"}, en},
      {{none, none, none, none, "ja_JP.UTF-8"}, ja},
      {{none, none, none, none, "en_US.UTF-8"}, en},
      {{"ja", none, none, none, "en_US.UTF-8"}, ja},
      {{"en", "ja", "ja_JP.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"}, en},
      {{"", none, none, none, "ja_JP.UTF-8"}, ja},  // set but empty: not a choice
      {{none, "ja:en", none, none, "en_US.UTF-8"}, ja},
      {{none, "en:ja", none, none, "ja_JP.UTF-8"}, en},
      {{none, "", "", "", "ja_JP.eucJP"}, ja},
      {{none, none, "en_US.UTF-8", none, "ja_JP.UTF-8"}, en},
      {{none, none, "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, ja},
      {{none, none, none, "ja_JP.UTF-8", "en_US.UTF-8"}, ja},
      {{none, none, none, "de_DE.UTF-8", "ja_JP.UTF-8"}, en},
  };
  for (const Case& c : cases) {
    // The object lives for one iteration, so each case starts from the environment the test began
    // with.
    const TLanguageEnvironment environment(c.Values);
    std::string shown;
    for (size_t i = 0; i < 5; ++i) {
      shown += std::string(TLanguageEnvironment::kNames[i]) + "=" +
               (c.Values[i] ? "'" + *c.Values[i] + "' " : "(unset) ");
    }
    EXPECT_EQ(LanguageFromEnvironment(), c.Expected) << shown;
  }
}

TEST(FillIn, PutsEachArgumentWhereItsNumberStands) {
  struct Case {
    const char* Text;
    const char* First;
    const char* Second;
    const char* Expected;
  };
  // FillIn replaces placeholders in one pass over the text, so a "%2" arriving inside an argument
  // stays literal. Numbers with no argument, such as %3, and a trailing "%" are kept as written.
  const Case cases[] = {
      {"%1 frames written to %2", "12", "a.avi", "12 frames written to a.avi"},
      {"%2 に %1 秒", "3", "a.wav", "a.wav に 3 秒"},      // moved by a translation
      {"%1 and %1", "x", "y", "x and x"},                  // used twice
      {"%1 of %2 at 100%", "%2", "b", "%2 of b at 100%"},  // arguments are not read again
      {"%3 is missing", "a", "b", "%3 is missing"},
      {"ends with %", "a", "b", "ends with %"},
  };
  // The two arguments stand for %1 and %2 in that order.
  for (const Case& c : cases) EXPECT_EQ(FillIn(c.Text, {c.First, c.Second}), c.Expected) << c.Text;
}

}  // namespace
}  // namespace qc::i18n
