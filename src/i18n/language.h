#pragma once
// Which language the program speaks, and installing its translations. Japanese is the
// language of the window's own texts; every other locale gets English. The command line's own
// texts are written in English and shown in Japanese under a Japanese locale.

#include <string>

namespace qc::i18n {

enum class TLanguage { Japanese, English };

// The language the environment asks for: QUILLO_LANG (ja or en) first, then the first entry of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, the first that is set and not empty; a value
// starting with "ja" means Japanese, anything else English, nothing at all English.
TLanguage LanguageFromEnvironment();

// Main thread, once, at start. Loads the translations of language into the program and makes
// them answer qc::Tr (and, where a Qt application object exists, Qt's own tr()). False when the
// translations could not be loaded (texts then stay as written).
bool InstallTranslations(TLanguage language);

// The translation of text in context in the installed language (UTF-8), as qc::Tr gives it.
std::string Translate(const char* context, const char* text);

}  // namespace qc::i18n
