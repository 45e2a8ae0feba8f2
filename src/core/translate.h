#pragma once
// The program's texts in the user's language. Code without Qt says Tr("Context", "text"); the
// translation tools collect those calls (Tr is registered with them as an alias of translate),
// and the program's entry installs the translator that answers them. Without one, or for a text
// it does not know, the text is shown as written.

#include <initializer_list>
#include <string>
#include <string_view>

// A text in a table, marked for the translation tools; Tr(context, entry) translates it where it
// is shown.
#define QC_TRANSLATE_NOOP(context, text) text

namespace qc {

// Thread-safe once installed. Returns the text to show for text in context (both UTF-8).
std::string Tr(const char* context, const char* text);

// Thread-safe. text with %1 to %9 replaced by args in order; a translation may move them about.
// A placeholder without its argument stays as it is.
std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args);

// Main thread, at start, before other threads run. The function answering Tr; nullptr: none.
using TTranslateHook = std::string (*)(const char* context, const char* text);
void SetTranslateHook(TTranslateHook hook);

}  // namespace qc
