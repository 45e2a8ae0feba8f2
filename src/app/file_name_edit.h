#pragma once
// A file name box: a line edit with a button that opens a save dialog.

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qc::app {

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
  // Opens the save dialog (asks before overwriting; only existing folders can be chosen).
  void Browse();

 private:
  QLineEdit* EditBox;
  QToolButton* BrowseButton;
  QString Filter;
  QString DefaultExt;
};

}  // namespace qc::app
