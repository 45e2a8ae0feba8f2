/*
 * Tr goes through the one installed hook or returns text unchanged; FillIn replaces %1 to %9 with
 * args by position.
 */
#include "core/translate.h"

namespace qc {

namespace {

TTranslateHook Hook = nullptr;

}  // namespace

std::string Tr(const char* context, const char* text) {
  return Hook != nullptr ? Hook(context, text) : std::string(text);
}

std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const size_t index = static_cast<size_t>(next - '1');
    // Example: "%2 of %1" with args {a, b} gives "b of a"; "%0" is copied unchanged.
    if (text[i] == '%' && next >= '1' && next <= '9' && index < args.size()) {
      out += *(args.begin() + index);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void SetTranslateHook(TTranslateHook hook) { Hook = hook; }

}  // namespace qc
