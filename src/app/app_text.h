#pragma once
// The window's texts in the user's language: Tr("Window", "録画") is the text as written under a
// Japanese locale and its English translation otherwise (the program's entry installs the
// translations). The translation tools read Tr as translate, so context and text must be literals
// or entries marked with QC_TRANSLATE_NOOP.

#include <QCoreApplication>
#include <QString>

#include "core/translate.h"

namespace qc::app {

inline QString Tr(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

}  // namespace qc::app
