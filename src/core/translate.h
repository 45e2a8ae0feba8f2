#pragma once
// The program's texts in the user's language. Code without Qt says Tr("Context", "text"); the
// translation tools collect those calls (Tr is registered with them as an alias of translate),
// and the program's entry installs the translator that answers them. Without one, or for a text
// it does not know, the text is shown as written.

#include <string>

namespace qc {

// Thread-safe once installed. Returns the text to show for text in context (both UTF-8).
std::string Tr(const char* context, const char* text);

// Main thread, at start, before other threads run. The function answering Tr; nullptr: none.
using TTranslateHook = std::string (*)(const char* context, const char* text);
void SetTranslateHook(TTranslateHook hook);

}  // namespace qc
