// The life of one recording as the window drives it: Record, the hotkey, the tray, finishing,
// cancelling, and closing the window while a recording runs.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <initializer_list>

#include "app/app_log.h"
#include "app/app_text.h"
#include "app/application_hot_key.h"
#include "app/file_name_edit.h"
#include "app/form_main.h"
#include "app/sound_control.h"
#include "app/tray_area.h"
#include "capture/capture_engine.h"
#include "core/picture_span.h"
#include "core/profile_store.h"

namespace qc::app {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

const char* const kHintIdle = QC_TRANSLATE_NOOP("Window", "まったり");
const char* const kHintCapturing = QC_TRANSLATE_NOOP("Window", "キャプチャ中");
const char* const kHintWaitThreads = QC_TRANSLATE_NOOP("Window", "スレッド終了待ち");
const char* const kBalloonFinished = QC_TRANSLATE_NOOP("Window", "キャプチャ終了");
const char* const kHotKeyFailed =
    QC_TRANSLATE_NOOP("Window", "ホットキーを登録できませんでした。他のものに変更してください。");

// "0:01:23  12.3 MB": the time since capture started and the AVI file's size.
QString ProgressLine(int64_t elapsedNs, uint64_t bytes) {
  const auto seconds =
      static_cast<unsigned long long>(std::max<int64_t>(elapsedNs, 0) / 1'000'000'000);
  // The unit that keeps the number below 1000 as shown (999.95 kB would print as 1000.0 kB).
  const char* unit = "GB";
  double scale = 1e9;
  int decimals = 2;
  if (bytes < 999'950) {
    unit = "kB";
    scale = 1e3;
    decimals = 1;
  } else if (bytes < 999'950'000) {
    unit = "MB";
    scale = 1e6;
    decimals = 1;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu  %.*f %s", seconds / 3600, seconds / 60 % 60,
                seconds % 60, decimals, static_cast<double>(bytes) / scale, unit);
  return QString::fromUtf8(text);
}

}  // namespace

std::string CapacityHint(uint32_t capacity, int32_t fps) {
  // The default rounding mode rounds halves to the even neighbour.
  const double seconds = std::nearbyint(static_cast<double>(capacity) / (fps >= 1 ? fps : 1));
  const auto whole = static_cast<uint64_t>(seconds);
  return qc::Tr("Window", "準備完了") + "\r\n" +
         FillIn(qc::Tr("Window", "最低%1分%2秒録画可能"),
                {std::to_string(whole / 60), std::to_string(whole % 60)});
}

bool TForm_Main::RecordingInUse() const {
  return IsCapturing() || Finishing || CloseRequested || TerminateTimer->isActive() ||
         (RecordingPrepared() && JvApplicationHotKey->Active());
}

void TForm_Main::UpdateRecordingControls() {
  const bool idle = !RecordingInUse();
  for (QWidget* w : std::initializer_list<QWidget*>{
           TabSheet_Capture_Input, TabSheet_Capture_Output, TabSheet_Audio, TabSheet_Option,
           ComboBox_Setting, Button_Save, Button_Delete, Button_Record}) {
    w->setEnabled(idle);
  }
}

void TForm_Main::Button_RecordClick() {
  // Without a tray the window can be restored during a recording: Record must not touch it.
  if (RecordingInUse()) return;
  TCaptureSetting s;
  GetSettingFromForm(s);
  FillDefaultFileNames(s, ProgramFolder);
  JvFilenameEdit_Avi->SetFileName(QString::fromStdString(s.AviFileName));
  JvFilenameEdit_AudioOut->SetFileName(QString::fromStdString(s.AudioOutFileName));
  // A sound file cannot be made once capture runs; say so now.
  if (s.AudioEnabled && !s.AudioInAvi &&
      !QFileInfo(QString::fromStdString(s.AudioOutFileName)).dir().exists()) {
    ShowMessageBox(
        this,
        Tr("Window", kFolderMissing).toStdString() + "\n" +
            QFileInfo(QString::fromStdString(s.AudioOutFileName)).absolutePath().toStdString());
    return;
  }
  RecordSetting = s;
  if (const std::string missing = Sound->CheckSetting(s); !missing.empty()) {
    ShowMessageBox(this, missing);
    return;
  }

  // The sound is armed first (it creates nothing), so that a recording without a sound device
  // is prepared without a sound stream in its AVI file.
  Sound->Arm(RecordSetting, s);
  uint32_t capacity = 0;
  try {
    capacity = PrepareRecording(RecordSetting);
  } catch (const std::exception& e) {
    ShowMessageBox(this, e.what());
    return;
  }
  if (capacity == 0) return;

  const uint16_t hotKey = HotKeyValue(s.HotKey, s.HotKeyMod);
  SetSoundQueue(Sound->SoundQueue());
  JvApplicationHotKey->Tag = 1;
  JvApplicationHotKey->SetHotKey(hotKey);
  JvApplicationHotKey->SetActive(true);
  UpdateRecordingControls();
  if (JvApplicationHotKey->Tag != 0) {
    showMinimized();
    const QString hint = QString::fromStdString(CapacityHint(capacity, s.FPS));
    TrayIcon->SetHint(hint);
    TrayIcon->SetBalloonText(hint);
    TrayIcon->ShowBalloon();
  }
}

void TForm_Main::JvApplicationHotKeyHotKey() {
  if (IsCapturing()) {
    StopBranch();
    return;
  }
  try {
    // The portal may ask the user, or refuse; X11 may have lost its display; the prepared file
    // may not be able to take its name.
    StartRecording();
  } catch (const std::exception& e) {
    ShowMessageBox(this, e.what());
    return;  // still prepared: the hotkey or the tray menu may try again, a double-click cancels
  }
  TrayIcon->SetHint(Tr("Window", kHintCapturing));
  TrayIcon->SetBalloonText(Tr("Window", kHintCapturing));
  Sound->Start(RecordSetting, PictureSpan());
  ProgressTimer->start();
  ProgressTimerTimer();
  UpdateRecordingControls();
}

void TForm_Main::TrayStartClick() {
  if (RecordingPrepared() && !IsCapturing()) JvApplicationHotKeyHotKey();
}

void TForm_Main::TrayStopClick() {
  if (IsCapturing()) StopBranch();
}

void TForm_Main::ProgressTimerTimer() {
  if (!IsCapturing()) {
    ProgressTimer->stop();
    TrayIcon->SetProgress(QString());
    return;
  }
  const std::shared_ptr<const TPictureSpan> span = PictureSpan();
  const int64_t begin = span ? span->Begin() : TPictureSpan::kUnknown;
  const int64_t elapsed = begin == TPictureSpan::kUnknown ? 0 : TPictureSpan::Now() - begin;
  TrayIcon->SetProgress(ProgressLine(elapsed, RecordingProgress().FileBytes));
}

void TForm_Main::StopBranch() {
  JvApplicationHotKey->SetActive(false);
  Sound->Stop(RecordSetting);
  TrayIcon->SetHint(Tr("Window", kHintWaitThreads));
  TrayIcon->SetBalloonText(Tr("Window", kHintWaitThreads));
  TrayIcon->ShowBalloon();
  StopRecording(true);
  UpdateRecordingControls();
}

void TForm_Main::JvApplicationHotKeyHotKeyRegisterFailed() {
  JvApplicationHotKey->SetActive(false);
  ShowMessageBox(this, Tr("Window", kHotKeyFailed).toStdString());
  JvApplicationHotKey->Tag = 0;
  UpdateRecordingControls();  // prepared without a hotkey: the user may change it and record again
}

void TForm_Main::CaptureThreadTerminate() {
  TerminateTimer->start();
  UpdateRecordingControls();
}

void TForm_Main::TerminateTimerTimer() {
  TerminateTimer->stop();
  Finishing = true;
  // The sound ends first: with sound in the AVI file the writer waits for its last piece.
  Sound->Stop(RecordSetting);
  StopRecording(false);
  const std::string failure = Sound->Finish(RecordSetting, this);
  Finishing = false;
  ProgressTimerTimer();  // capture is over: the progress line goes
  if (!failure.empty()) ShowMessageBox(this, failure);
  TrayIcon->SetBalloonText(Tr("Window", kBalloonFinished));
  TrayIcon->SetHint(Tr("Window", kHintIdle));
  TrayIcon->ShowBalloon();
  if (CloseRequested) {
    FinishClosing();
    return;
  }
  TrayIconDblClick();
  UpdateRecordingControls();
}

void TForm_Main::TrayIconDblClick() {
  if (Finishing || CloseRequested) return;  // the recording is being completed
  JvApplicationHotKey->SetActive(false);
  if (IsCapturing()) {
    Sound->Discard(RecordSetting);
    TrayIcon->SetHint(Tr("Window", kHintWaitThreads));
    TrayIcon->SetBalloonText(Tr("Window", kHintWaitThreads));
    TrayIcon->ShowBalloon();
    CancelCapture();
  } else {
    CancelWaiting();
  }
  ProgressTimerTimer();
  UpdateRecordingControls();
  if (TrayIcon->Visible()) {
    showNormal();
    TrayIcon->SetVisible(false);
    raise();
    activateWindow();
  }
}

void TForm_Main::FormResize() {
  if (!(windowState() & Qt::WindowMinimized)) return;
  TrayIcon->SetVisible(true);
  TrayIcon->SetHint(Tr("Window", kHintIdle));
  // Without a notification area the window stays minimised and the status window stands in.
  if (TrayIcon->UsesIcon()) hide();
}

void TForm_Main::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) FormResize();
}

void TForm_Main::ShowMessage(const std::string& text) { ShowMessageBox(this, text); }

void TForm_Main::ShowStatus(const std::string& text) {
  TrayIcon->SetBalloonText(QString::fromStdString(text));
  TrayIcon->ShowBalloon();
}

void TForm_Main::StoreFullStop() {
  // A stop already under way (the hotkey was pressed just before) is not repeated.
  if (!JvApplicationHotKey->Active()) return;
  JvApplicationHotKeyHotKey();
}

void TForm_Main::FrameWriteFailed() { QApplication::exit(1); }

// Closing while a recording runs or drains: stop it as the hotkey would, let the store drain
// and the files complete (a progress window says how far), then close.
bool TForm_Main::RecordingHoldsClosing() const {
  return CloseRequested || Finishing || IsCapturing() || TerminateTimer->isActive();
}

void TForm_Main::closeEvent(QCloseEvent* event) {
  if (!RecordingHoldsClosing()) {
    event->accept();
    return;
  }
  event->ignore();
  BeginClosing();
}

void TForm_Main::CloseFromSignal(int signalNumber) {
  LogEvent("signal", std::to_string(signalNumber));
  if (RecordingHoldsClosing()) {
    BeginClosing();
    return;
  }
  // Nothing to complete; the window may be hidden in the tray, so end the program directly.
  QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
}

void TForm_Main::BeginClosing() {
  if (CloseRequested) return;
  CloseRequested = true;
  ClosingProgress = new QProgressDialog(this);
  ClosingProgress->setObjectName(Q("ClosingProgress"));
  ClosingProgress->setWindowTitle(Q("Quillo Capture"));
  ClosingProgress->setLabelText(Tr("Window", "録画を保存しています…"));
  ClosingProgress->setCancelButton(nullptr);
  ClosingProgress->setRange(0, 0);
  ClosingProgress->setMinimumDuration(0);
  ClosingProgress->setWindowModality(Qt::ApplicationModal);
  ClosingProgress->show();
  auto* ticker = new QTimer(ClosingProgress);
  connect(ticker, &QTimer::timeout, ClosingProgress, [this] {
    ClosingProgress->setLabelText(
        Tr("Window", "録画を保存しています…") + QStringLiteral("\n") +
        Tr("Window", "残り %1 Frame").arg(RecordingProgress().FramesWaiting));
  });
  ticker->start(200);
  LogEvent("closing", "waiting for the recording to complete");
  UpdateRecordingControls();
  if (JvApplicationHotKey->Active() && IsCapturing()) StopBranch();
}

void TForm_Main::FinishClosing() {
  if (ClosingProgress != nullptr) {
    ClosingProgress->hide();
    ClosingProgress->deleteLater();
    ClosingProgress = nullptr;
  }
  JvApplicationHotKey->SetActive(false);
  TrayIcon->SetVisible(false);
  // The window may be hidden in the tray, so the program is ended directly (queued, outside the
  // timer's handler, and without asking the windows again); the engine's shut-down runs when
  // the window is destroyed.
  QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
}

}  // namespace qc::app
