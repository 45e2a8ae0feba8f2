// The window with the capture engine, in-process: a store that fills up stops capture by itself
// with every frame written; a restored window cannot touch the recording in use; Record names
// the file it cannot make; the codec dialog's choices and cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/codec_dialog.h"
#include "app/file_name_edit.h"
#include "app/form_main.h"
#include "app_display.h"
#include "capture/capture_engine.h"
#include "core/profile_store.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "video/codec_list.h"

QC_APP_LSAN_SUPPRESSIONS

namespace qc::app {
namespace {

using qc::test::TempDir;

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new qc::test::AppDisplay);

std::string ReadLog() {
  std::ifstream in(qc::test::AppDisplay::LogFile(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs act on the codec dialog once it is open (it runs its own modal loop).
class DialogHelper {
 public:
  explicit DialogHelper(std::function<void(QDialog*)> act) : Act(std::move(act)) {
    Timer.setInterval(50);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog != nullptr && dialog->objectName() == "CodecDialog" && dialog->isVisible()) {
          Timer.stop();
          Act(dialog);
          return;
        }
      }
    });
    Timer.start();
  }

 private:
  std::function<void(QDialog*)> Act;
  QTimer Timer;
};

// A slow codec (for this size) on large frames with a store of a few frames: the store fills and
// capture stops as the hotkey would stop it, without a second press.
TEST(EngineWindow, FullStoreStopsCaptureWithEveryFrameWritten) {
  TempDir folder;
  InitProgramFolder(folder.Path().string() + "/");
  // 28 MiB of free memory: a store of 4 frames of 1920 x 1080 at 24 bits.
  SetMemoryStatusSource([] { return uint64_t{28} << 20; });
  {
    TForm_Main form;
    form.JvSpinEdit_AviWidth->setValue(1920);
    form.JvSpinEdit_AviHeight->setValue(1080);
    form.ComboBox_AviColor->setCurrentIndex(2);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    DialogHelper accept([](QDialog* d) {
      auto* list = d->findChild<QComboBox*>("ComboBox_Codec");
      // FFV1 takes far longer than a frame interval for a picture this size.
      list->setCurrentIndex(list->findData(QStringLiteral("ffv1")));
      d->accept();
    });
    form.Button_RecordClick();
    // Empty file name boxes are filled with the defaults in the program's folder.
    EXPECT_EQ(form.JvFilenameEdit_Avi->FileName().toStdString(), folder.File("Temp.avi"));
    EXPECT_EQ(form.JvFilenameEdit_AudioOut->FileName().toStdString(), folder.File("Temp.wav"));
    const uint32_t capacity = FrameCapacity();
    ASSERT_GE(capacity, 2U);
    ASSERT_LE(capacity, 10U);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return ReadLog().find("hint: 準備完了") != std::string::npos; }));
    // No notification area on this display: the window stays minimised beside a status window.
    EXPECT_TRUE(form.isMinimized());
    EXPECT_NE(ReadLog().find("status-window: shown"), std::string::npos);

    qc::test::RunProcess({"xdotool", "key", "alt+Print"});
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ReadLog().find("balloon: キャプチャ終了") != std::string::npos; }, 60000))
        << ReadLog();
    EXPECT_NE(ReadLog().find("balloon: スレッド終了待ち"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isVisible() && !form.isMinimized(); }, 5000));
    EXPECT_EQ(ReadLog().find("message: "), std::string::npos) << ReadLog();

    // Every frame taken is in the file: at least the store's worth.
    const auto probe = qc::test::RunProcess({"ffprobe", "-v", "error", "-count_frames",
                                             "-show_entries", "stream=nb_read_frames", "-of",
                                             "default=nw=1:nk=1", folder.File("Temp.avi")});
    EXPECT_GE(std::atoi(probe.Out.c_str()), static_cast<int>(capacity)) << probe.Out << probe.Err;
  }
  SetMemoryStatusSource({});
}

// No room for a single frame: Record leaves the window as it was.
TEST(EngineWindow, RecordWithoutRoomForAFrameChangesNothing) {
  TempDir folder;
  InitProgramFolder(folder.Path().string() + "/");
  SetMemoryStatusSource([] { return uint64_t{0}; });
  {
    TForm_Main form;
    form.RadioButton_Audio_MP3Out->setChecked(true);
    form.JvFilenameEdit_AudioOut->SetFileName(QString::fromStdString(folder.File("sound.ogg")));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const std::string before = ReadLog();
    DialogHelper accept([](QDialog* d) { d->accept(); });
    form.Button_RecordClick();
    EXPECT_EQ(form.JvFilenameEdit_AudioOut->FileName().toStdString(), folder.File("sound.mp3"));
    QTest::qWait(300);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(ReadLog().substr(before.size()).find("hint: 準備完了"), std::string::npos)
        << ReadLog();
  }
  SetMemoryStatusSource({});
}

// Without a tray the window is only minimised during a recording and can be restored from the
// task bar: then nothing in it may start another preparation or change the setting in use.
TEST(EngineWindow, RestoredWindowCannotTouchTheRecordingInUse) {
  TempDir folder;
  InitProgramFolder(folder.Path().string() + "/");
  {
    TForm_Main form;
    form.JvSpinEdit_AviWidth->setValue(64);
    form.JvSpinEdit_AviHeight->setValue(48);
    form.JvSpinEdit_AviFPS->setValue(10);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const std::vector<QWidget*> guarded{form.TabSheet_Capture_Input, form.TabSheet_Capture_Output,
                                        form.TabSheet_Audio,         form.TabSheet_Option,
                                        form.ComboBox_Setting,       form.Button_Save,
                                        form.Button_Delete,          form.Button_Record};
    const auto allEnabled = [&](bool enabled) {
      return std::all_of(guarded.begin(), guarded.end(),
                         [&](QWidget* w) { return w->isEnabled() == enabled; });
    };
    {
      DialogHelper accept([](QDialog* d) { d->accept(); });
      form.Button_RecordClick();
    }
    ASSERT_TRUE(
        QTest::qWaitFor([] { return ReadLog().find("hint: 準備完了") != std::string::npos; }));
    // Any codec dialog from here on would be a second preparation.
    int dialogs = 0;
    DialogHelper refuse([&](QDialog* d) {
      ++dialogs;
      d->reject();
    });
    const auto restoreAndPressRecord = [&] {
      form.showNormal();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isMinimized(); }));
      EXPECT_TRUE(allEnabled(false));
      form.Button_Record->click();
      form.Button_RecordClick();  // as a keyboard accelerator would
      QTest::qWait(200);
    };
    restoreAndPressRecord();
    EXPECT_TRUE(RecordingPrepared());

    qc::test::RunProcess({"xdotool", "key", "alt+Print"});
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return ReadLog().find("hint: キャプチャ中") != std::string::npos; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([] { return RecordingProgress().FramesWritten >= 3; }, 20000));
    restoreAndPressRecord();
    EXPECT_TRUE(IsCapturing());
    EXPECT_EQ(dialogs, 0);

    qc::test::RunProcess({"xdotool", "key", "alt+Print"});
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return ReadLog().find("balloon: キャプチャ終了") != std::string::npos; }, 60000))
        << ReadLog();
    EXPECT_TRUE(QTest::qWaitFor([&] { return allEnabled(true); }, 5000));
    EXPECT_EQ(ReadLog().find("message: "), std::string::npos) << ReadLog();
    const auto probe = qc::test::RunProcess({"ffprobe", "-v", "error", "-count_frames",
                                             "-show_entries", "stream=nb_read_frames", "-of",
                                             "default=nw=1:nk=1", folder.File("Temp.avi")});
    EXPECT_GE(std::atoi(probe.Out.c_str()), 3) << probe.Out << probe.Err;
  }
}

// Record names what is wrong with the files before anything is prepared: the AVI file's folder
// with the system's reason on a second line, the sound file's missing folder; the user's files
// stay as they were.
TEST(EngineWindow, RecordSaysWhichFileCannotBeMade) {
  TempDir folder;
  InitProgramFolder(folder.Path().string() + "/");
  TForm_Main form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const std::string missingAvi = folder.File("gone/out.avi");
  form.JvFilenameEdit_Avi->SetFileName(QString::fromStdString(missingAvi));
  std::string before = ReadLog();
  form.Button_RecordClick();
  EXPECT_NE(ReadLog().find("message: AVIの初期化に失敗しました。\\n" + missingAvi +
                               ": No such file or directory",
                           before.size()),
            std::string::npos)
      << ReadLog();
  EXPECT_FALSE(RecordingPrepared());

  form.JvFilenameEdit_Avi->SetFileName(QString::fromStdString(folder.File("out.avi")));
  form.CheckBox_Audio_Enabled->setChecked(true);
  form.JvFilenameEdit_AudioOut->SetFileName(QString::fromStdString(folder.File("nowhere/s.wav")));
  before = ReadLog();
  int dialogs = 0;
  DialogHelper refuse([&](QDialog* d) {
    ++dialogs;
    d->reject();
  });
  form.Button_RecordClick();
  EXPECT_NE(ReadLog().find("message: フォルダが存在しません。\\n" + folder.File("nowhere"),
                           before.size()),
            std::string::npos)
      << ReadLog();
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(EngineWindow, CodecDialogOffersFullFramesThenTheLastChoice) {
  TCodecDialog chooser(nullptr);
  TCodecOptions initial;
  initial.Quality = -1;
  initial.KeyFrameEvery = 30;
  initial.BytesPerSecond = 40960;
  initial.Flags = kCompressKeyFrames | kCompressDataRate | kCompressValid;

  const auto codecs = AvailableCodecs();
  ASSERT_GE(codecs.size(), 2U);
  std::optional<TCodecOptions> answer;
  {
    DialogHelper look([&](QDialog* d) {
      auto* list = d->findChild<QComboBox*>("ComboBox_Codec");
      EXPECT_EQ(list->count(), static_cast<int>(codecs.size()));
      EXPECT_EQ(list->currentText().toStdString(), "Full frames (uncompressed)");
      EXPECT_EQ(d->findChild<QSpinBox*>("SpinBox_KeyFrameEvery")->value(), 30);
      EXPECT_EQ(d->findChild<QSpinBox*>("SpinBox_DataRate")->value(), 40);
      EXPECT_TRUE(d->findChild<QCheckBox*>("CheckBox_KeyFrames")->isChecked());
      list->setCurrentIndex(1);
      d->findChild<QSpinBox*>("SpinBox_Quality")->setValue(75);
      d->findChild<QCheckBox*>("CheckBox_DataRate")->setChecked(false);
      d->accept();
    });
    answer = chooser.ChooseCodec(initial, 0);
  }
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->CodecId, codecs[1].Id);
  EXPECT_EQ(answer->Quality, 7500);
  EXPECT_EQ(answer->KeyFrameEvery, 30);
  EXPECT_EQ(answer->Flags & kCompressDataRate, 0);
  EXPECT_NE(answer->Flags & kCompressKeyFrames, 0);

  // The next recording starts from that choice; Cancel answers "cancelled".
  {
    DialogHelper cancel([&](QDialog* d) {
      EXPECT_EQ(d->findChild<QComboBox*>("ComboBox_Codec")->currentText().toStdString(),
                codecs[1].Name);
      EXPECT_EQ(d->findChild<QSpinBox*>("SpinBox_Quality")->value(), 75);
      d->reject();
    });
    EXPECT_FALSE(chooser.ChooseCodec(initial, 0).has_value());
  }
}

}  // namespace
}  // namespace qc::app
