/*
 * Builds and runs a modal dialog for picking the video codec and its compression settings, and
 * returns them as TCodecOptions, or nullopt on cancel. The codec and quality start from
 * LastChoice, the last accepted result of this object, while the key frame interval, data rate and
 * other flag bits start from the options passed in. Quality appears in percent and is stored
 * scaled by kQualityScale; the data rate appears in KB per second and is stored in bytes. Only an
 * accepted dialog updates LastChoice, which seeds the next call.
 */
#include "app/codec_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/app_text.h"
#include "video/codec_list.h"

namespace qc::app {

namespace {

// The dialog shows quality in percent; the options carry 0 to 10000.
constexpr int kQualityScale = 100;

}  // namespace

// The dialog is modal to Parent, given at construction; the second argument plays no part in how
// it is placed.
std::optional<TCodecOptions> TCodecDialog::ChooseCodec(const TCodecOptions& initial, uintptr_t) {
  // The codec and its quality carry over from this run's last choice; the key frame interval and
  // the data rate belong to the new recording (its rate may differ), so they come from initial.
  TCodecOptions start = initial;
  if (LastChoice) {
    start.CodecId = LastChoice->CodecId;
    start.Quality = LastChoice->Quality;
  }
  // With no earlier choice the raw codec is preselected; when no listed codec matches, the combo
  // keeps the first item added, and with no codecs at all it has no current item.
  const std::string preselect = LastChoice ? LastChoice->CodecId : std::string(kRawCodecId);

  QDialog dialog(Parent);
  dialog.setObjectName(QStringLiteral("CodecDialog"));
  dialog.setWindowTitle(Tr("Window", "ビデオの圧縮"));
  auto* grid = new QGridLayout(&dialog);

  auto* codecs = new QComboBox(&dialog);
  codecs->setObjectName(QStringLiteral("ComboBox_Codec"));
  for (const TCodecInfo& info : AvailableCodecs()) {
    codecs->addItem(QString::fromStdString(info.Name), QString::fromStdString(info.Id));
    if (info.Id == preselect) codecs->setCurrentIndex(codecs->count() - 1);
  }
  grid->addWidget(new QLabel(Tr("Window", "圧縮プログラム："), &dialog), 0, 0);
  grid->addWidget(codecs, 0, 1, 1, 2);

  auto* quality = new QSpinBox(&dialog);
  quality->setObjectName(QStringLiteral("SpinBox_Quality"));
  // The range starts at -1 so that the lowest value shows the special text; any negative stored
  // quality maps to -1 here and back to -1 on accept.
  quality->setRange(-1, 100);
  quality->setSpecialValueText(Tr("Window", "既定"));
  quality->setSuffix(QStringLiteral(" %"));
  // Integer division drops the remainder: 7500 shows as 75 %, and 7550 also shows as 75 %, coming
  // back as 7500.
  quality->setValue(start.Quality < 0 ? -1 : start.Quality / kQualityScale);
  grid->addWidget(new QLabel(Tr("Window", "圧縮の品質："), &dialog), 1, 0);
  grid->addWidget(quality, 1, 1);

  auto* keyFrames = new QCheckBox(Tr("Window", "キーフレーム間隔"), &dialog);
  keyFrames->setObjectName(QStringLiteral("CheckBox_KeyFrames"));
  keyFrames->setChecked((start.Flags & kCompressKeyFrames) != 0);
  auto* keyFrameEvery = new QSpinBox(&dialog);
  keyFrameEvery->setObjectName(QStringLiteral("SpinBox_KeyFrameEvery"));
  keyFrameEvery->setRange(1, 99999);
  // A zero or negative interval shows as 1, so accepting writes back at least 1 even if key frames
  // stay unchecked.
  keyFrameEvery->setValue(start.KeyFrameEvery > 0 ? start.KeyFrameEvery : 1);
  grid->addWidget(keyFrames, 2, 0);
  grid->addWidget(keyFrameEvery, 2, 1);
  grid->addWidget(new QLabel(Tr("Window", "フレームごと"), &dialog), 2, 2);

  auto* dataRate = new QCheckBox(Tr("Window", "データレート"), &dialog);
  dataRate->setObjectName(QStringLiteral("CheckBox_DataRate"));
  dataRate->setChecked((start.Flags & kCompressDataRate) != 0);
  auto* kiloBytes = new QSpinBox(&dialog);
  kiloBytes->setObjectName(QStringLiteral("SpinBox_DataRate"));
  kiloBytes->setRange(1, 2000000);
  // 1,048,576 bytes per second shows as 1024 KB; a positive rate under 1024 gives 0, which the
  // range lifts to 1.
  kiloBytes->setValue(start.BytesPerSecond > 0 ? start.BytesPerSecond / 1024 : 1);
  grid->addWidget(dataRate, 3, 0);
  grid->addWidget(kiloBytes, 3, 1);
  grid->addWidget(new QLabel(Tr("Window", "KB/秒"), &dialog), 3, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  grid->addWidget(buttons, 4, 0, 1, 3);

  dialog.activateWindow();
  // Cancelling, or an empty codec list (index -1), returns nullopt and leaves LastChoice
  // unchanged.
  if (dialog.exec() != QDialog::Accepted || codecs->currentIndex() < 0) return std::nullopt;

  TCodecOptions choice = start;
  choice.CodecId = codecs->currentData().toString().toStdString();
  choice.Quality = quality->value() < 0 ? -1 : quality->value() * kQualityScale;
  choice.KeyFrameEvery = keyFrameEvery->value();
  // The rate returns as a multiple of 1024, so one that was not is rounded down on the way through
  // the dialog.
  choice.BytesPerSecond = kiloBytes->value() * 1024;
  // Every other bit from start is kept; the two checkbox bits are rebuilt from the boxes, and
  // kCompressValid is always set.
  choice.Flags = (start.Flags & ~(kCompressKeyFrames | kCompressDataRate)) | kCompressValid;
  if (keyFrames->isChecked()) choice.Flags |= kCompressKeyFrames;
  if (dataRate->isChecked()) choice.Flags |= kCompressDataRate;
  LastChoice = choice;
  return choice;
}

}  // namespace qc::app
