/*
 * Combines a line edit and a browse button into one widget whose text is the file name. The button
 * runs Browse, which opens a save dialog seeded from the current text and writes the chosen path
 * back into the box. A path whose folder does not exist is refused with a message and the same
 * dialog opens again, until the person picks a path in an existing folder or cancels.
 */
#include "app/file_name_edit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "app/app_log.h"
#include "app/app_text.h"

namespace qc::app {

TFilenameEdit::TFilenameEdit(QWidget* parent, QString filter, QString defaultExt)
    : QWidget(parent),
      EditBox(new QLineEdit(this)),
      BrowseButton(new QToolButton(this)),
      Filter(std::move(filter)),
      DefaultExt(std::move(defaultExt)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(EditBox, 1);
  layout->addWidget(BrowseButton);
  BrowseButton->setText(QStringLiteral("…"));
  BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
  connect(BrowseButton, &QToolButton::clicked, this, &TFilenameEdit::Browse);
}

QString TFilenameEdit::FileName() const { return EditBox->text(); }

void TFilenameEdit::SetFileName(const QString& name) { EditBox->setText(name); }

void TFilenameEdit::Browse() {
  // Parented to the top-level window so the dialog is modal to it rather than to this small
  // widget.
  QFileDialog dialog(window(), QString(), QString(), Filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!DefaultExt.isEmpty()) dialog.setDefaultSuffix(DefaultExt);
  const QString current = EditBox->text();
  if (!current.isEmpty()) {
    const QFileInfo info(current);
    // The starting folder is set only when it exists, but the file name is preselected either way.
    if (info.dir().exists()) dialog.setDirectory(info.dir());
    dialog.selectFile(info.fileName());
  }
  for (;;) {
    // Cancelling at any pass leaves the box's text as it was.
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return;
    // The dialog accepts a name typed into a folder that does not exist; the box does not.
    const QFileInfo chosen(files.first());
    if (chosen.dir().exists()) {
      EditBox->setText(files.first());
      return;
    }
    // The dialog object is reused, so the next pass opens where the person last was.
    ShowMessageBox(window(), Tr("Window", kFolderMissing).toStdString() + "\n" +
                                 chosen.absolutePath().toStdString());
  }
}

}  // namespace qc::app
