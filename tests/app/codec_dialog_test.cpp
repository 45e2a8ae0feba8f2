// The codec dialog: the codec carries over from the last choice, the key frame interval and data
// rate come from the recording being prepared (one key frame a second at its rate).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "app/codec_dialog.h"
#include "video/codec_chooser.h"

namespace qc::app {
namespace {

// Once the dialog is up: act on it, then press OK.
void AnswerDialog(const std::function<void(QDialog&)>& act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (!dialog || dialog->objectName() != QStringLiteral("CodecDialog") || !dialog->isVisible())
        continue;
      timer->stop();
      timer->deleteLater();
      act(*dialog);
      dialog->accept();
      return;
    }
  });
  timer->start(10);
}

TCodecOptions Prepared(int fps) {
  TCodecOptions o;
  o.CodecId = "raw";
  o.KeyFrameEvery = fps;
  o.BytesPerSecond = 40960;
  o.Flags = kCompressKeyFrames | kCompressDataRate | kCompressValid;
  return o;
}

TEST(CodecDialog, KeepsTheCodecButTakesTheNewKeyFrameInterval) {
  QWidget parent;
  TCodecDialog dialog(&parent);
  AnswerDialog([](QDialog& d) {
    auto* codecs = d.findChild<QComboBox*>(QStringLiteral("ComboBox_Codec"));
    ASSERT_NE(codecs, nullptr);
    const int mpeg4 = codecs->findData(QStringLiteral("mpeg4"));
    ASSERT_GE(mpeg4, 0);
    codecs->setCurrentIndex(mpeg4);
  });
  auto first = dialog.ChooseCodec(Prepared(30), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->CodecId, "mpeg4");
  EXPECT_EQ(first->KeyFrameEvery, 30);

  // A 5 fps recording after a 30 fps one: still MPEG-4, a key frame every 5 frames.
  AnswerDialog([](QDialog&) {});
  auto second = dialog.ChooseCodec(Prepared(5), 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->CodecId, "mpeg4");
  EXPECT_EQ(second->KeyFrameEvery, 5);
  EXPECT_EQ(second->Flags & (kCompressKeyFrames | kCompressDataRate),
            kCompressKeyFrames | kCompressDataRate);
  EXPECT_EQ(second->BytesPerSecond, 40960);
}

}  // namespace
}  // namespace qc::app
