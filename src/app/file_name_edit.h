#pragma once
// A file name box: a line edit with a button that opens a save dialog.

#include <QString>
#include <QWidget>

#include "core/translate.h"

class QLineEdit;
class QToolButton;

namespace qc::app {

// What a file name in a folder that does not exist is told (the folder follows on a second line).
inline constexpr const char* kFolderMissing =
    QC_TRANSLATE_NOOP("Window", "フォルダが存在しません。");

class TFilenameEdit : public QWidget {
  Q_OBJECT

 public:
  // filter in the dialog's form ("AVI  (*.avi);;すべてのファイル (*)"); defaultExt without the
  // dot, empty for none.
  TFilenameEdit(QWidget* parent, QString filter, QString defaultExt);

  QString FileName() const;
  void SetFileName(const QString& name);

  QLineEdit* Edit() const { return EditBox; }
  QToolButton* Button() const { return BrowseButton; }

 public slots:
  // Opens the save dialog (asks before overwriting). A name in a folder that does not exist is
  // refused with a message and the dialog opens again.
  void Browse();

 private:
  QLineEdit* EditBox;
  QToolButton* BrowseButton;
  QString Filter;
  QString DefaultExt;
};

}  // namespace qc::app
