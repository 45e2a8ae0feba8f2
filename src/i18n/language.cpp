#include "i18n/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <cstdlib>
#include <string_view>

#include "core/translate.h"

namespace qc::i18n {

namespace {

// Lives until the program ends: Qt keeps a pointer to an installed translator, and qc::Tr may be
// called from any thread once it is installed.
QTranslator& Translations() {
  static QTranslator translator;
  return translator;
}
bool Installed = false;

// Qt's own texts (the file dialog's, the standard buttons'), from the system's Qt translations
// where they are installed; English is what Qt is written in.
QTranslator& QtTranslations() {
  static QTranslator translator;
  return translator;
}

std::string_view NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

std::string Hook(const char* context, const char* text) { return Translate(context, text); }

}  // namespace

TLanguage LanguageFromEnvironment() {
  std::string_view value = NonEmptyEnv("QUILLO_LANG");
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!value.empty()) break;
    value = NonEmptyEnv(name);
    // LANGUAGE is a list in order of preference: "ja:en".
    value = value.substr(0, value.find(':'));
  }
  return value.starts_with("ja") ? TLanguage::Japanese : TLanguage::English;
}

bool InstallTranslations(TLanguage language) {
  QTranslator& translator = Translations();
  const QString file = language == TLanguage::Japanese ? QStringLiteral(":/i18n/quillo_ja.qm")
                                                       : QStringLiteral(":/i18n/quillo_en.qm");
  Installed = translator.load(file);
  if (Installed && QCoreApplication::instance() != nullptr) {
    QCoreApplication::installTranslator(&translator);
  }
  SetTranslateHook(Installed ? &Hook : nullptr);
  if (QCoreApplication::instance() != nullptr) {
    QTranslator& qt = QtTranslations();
    QCoreApplication::removeTranslator(&qt);
    if (language == TLanguage::Japanese &&
        qt.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      // Ours go first: the last translator installed is asked first.
      QCoreApplication::removeTranslator(&translator);
      QCoreApplication::installTranslator(&qt);
      if (Installed) QCoreApplication::installTranslator(&translator);
    }
  }
  return Installed;
}

bool InstallTranslationsFromEnvironment() { return InstallTranslations(LanguageFromEnvironment()); }

std::string Translate(const char* context, const char* text) {
  if (!Installed) return text;
  const QString translation = Translations().translate(context, text);
  return translation.isEmpty() ? std::string(text) : translation.toStdString();
}

}  // namespace qc::i18n
