// Quillo Capture: the program's entry.
#include <QApplication>
#include <QIcon>
#include <QMetaObject>

#include "app/form_main.h"
#include "core/main_thread.h"

int main(int argc, char** argv) {
  qc::InitMainThread();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillo Capture"));
  QApplication::setDesktopFileName(QStringLiteral("quillo_capture"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillo_capture.png")));

  // Steps handed over by worker threads run from the Qt event loop, nested loops included.
  qc::SetSynchronizeWakeUp([] {
    QMetaObject::invokeMethod(qApp, [] { qc::CheckSynchronize(); }, Qt::QueuedConnection);
  });
  int result = 0;
  {
    qc::app::TForm_Main form;
    form.show();
    result = QApplication::exec();
  }
  qc::SetSynchronizeWakeUp({});
  return result;
}
