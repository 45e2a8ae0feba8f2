// Quillo Capture: the program's entry.
#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <string>

#include "app/form_main.h"
#include "app/termination_signals.h"
#include "core/main_thread.h"
#include "core/profile_store.h"
#include "i18n/language.h"

int main(int argc, char** argv) {
  qc::InitMainThread();
  // Automated runs keep Setting.ini and the default output files in a folder of their own.
  if (const char* folder = std::getenv("QC_PROGRAM_FOLDER"); folder != nullptr && *folder != '\0') {
    std::string path = folder;
    if (path.back() != '/') path += '/';
    qc::InitProgramFolder(path);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillo Capture"));
  QApplication::setDesktopFileName(QStringLiteral("quillo_capture"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillo_capture.png")));
  // Japanese under a Japanese locale, English otherwise; the texts stay as written if the
  // translations cannot be loaded.
  qc::i18n::InstallTranslationsFromEnvironment();
  int result = 0;
  {
    qc::app::TForm_Main form;
    qc::app::TTerminationSignals terminationSignals(
        [&form](int number) { form.CloseFromSignal(number); });
    form.show();
    result = QApplication::exec();
  }
  return result;
}
