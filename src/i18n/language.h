#pragma once
// Which language the program speaks, and installing its translations. The window's and the
// engine's texts are written in Japanese and translated to English; the command line's own texts
// are written in English and translated to Japanese. A Japanese locale gets Japanese, every other
// one English.

#include <string>

namespace qc::i18n {

enum class TLanguage { Japanese, English };

// The language the environment asks for: QUILLO_LANG first, then the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty (of LANGUAGE's list, its first entry); a value
// starting with "ja" means Japanese, anything else English, nothing at all English.
TLanguage LanguageFromEnvironment();

// Main thread, before other threads run; may be called again to switch. Loads the translations
// into language and makes them answer qc::Tr and, where a Qt application object exists, Qt's
// translate() (with Qt's own Japanese texts too, where the system has them). False when our
// translations could not be loaded (texts then stay as written).
bool InstallTranslations(TLanguage language);

// InstallTranslations(LanguageFromEnvironment()), for the programs' entries.
bool InstallTranslationsFromEnvironment();

// Thread-safe. The translation of text in context into the installed language (UTF-8), as
// qc::Tr gives it; text itself when there is none.
std::string Translate(const char* context, const char* text);

}  // namespace qc::i18n
