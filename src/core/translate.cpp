#include "core/translate.h"

namespace qc {

namespace {

TTranslateHook Hook = nullptr;

}  // namespace

std::string Tr(const char* context, const char* text) {
  return Hook != nullptr ? Hook(context, text) : std::string(text);
}

void SetTranslateHook(TTranslateHook hook) { Hook = hook; }

}  // namespace qc
