#include "i18n/language.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

#include <cstdlib>
#include <cstring>

#include "core/translate.h"

namespace qc::i18n {

namespace {

// Lives until the program ends: Qt keeps a pointer to an installed translator.
QTranslator* Translations = nullptr;

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

std::string Hook(const char* context, const char* text) { return Translate(context, text); }

}  // namespace

TLanguage LanguageFromEnvironment() {
  std::string value;
  if (const char* v = NonEmptyEnv("QUILLO_LANG")) {
    value = v;
  } else if (const char* l = NonEmptyEnv("LANGUAGE")) {
    value = l;
    value = value.substr(0, value.find(':'));
  }
  if (value.empty()) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      if (const char* v = NonEmptyEnv(name)) {
        value = v;
        break;
      }
    }
  }
  return value.rfind("ja", 0) == 0 ? TLanguage::Japanese : TLanguage::English;
}

bool InstallTranslations(TLanguage language) {
  Q_INIT_RESOURCE(qc_translations);
  if (Translations == nullptr) Translations = new QTranslator;
  const QString file = language == TLanguage::Japanese ? QStringLiteral(":/i18n/quillo_ja.qm")
                                                       : QStringLiteral(":/i18n/quillo_en.qm");
  if (!Translations->load(file)) return false;
  if (QCoreApplication::instance() != nullptr) QCoreApplication::installTranslator(Translations);
  SetTranslateHook(&Hook);
  return true;
}

std::string Translate(const char* context, const char* text) {
  if (Translations == nullptr) return text;
  const QString t = Translations->translate(context, text);
  return t.isEmpty() ? std::string(text) : t.toStdString();
}

}  // namespace qc::i18n
