#pragma once
// The main window: the setting editor on four tabs, the profile box, Record, and the control
// of a recording (tray, hotkey, finishing and cancelling) with its sound.

#include <QWidget>

#include <memory>
#include <string>

#include "capture/engine_host.h"
#include "core/capture_setting.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace qc {
class ICodecChooser;
}

namespace qc::app {

class TApplicationHotKey;
class TFilenameEdit;
class TSoundControl;
class TTrayArea;

// Text of the capacity hint: round(capacity / fps) seconds, halves to even, as minutes and
// seconds ("準備完了\r\n最低0分55秒録画可能" for 1638 frames at 30 frames per second).
std::string CapacityHint(uint32_t capacity, int32_t fps);

class TForm_Main : public QWidget, public IEngineHost {
  Q_OBJECT

 public:
  explicit TForm_Main(QWidget* parent = nullptr);
  ~TForm_Main() override;

  // Creation and destruction (called by the constructor and the destructor).
  void FormCreate();
  void FormDestroy();

  // Controls -> setting. Fields whose controls have no selection keep their value.
  void GetSettingFromForm(TCaptureSetting& s);
  // Profile -> controls, for the chosen entry of the profile box.
  void ComboBox_SettingSelect();
  // Profile -> controls for a given setting (what choosing an entry does).
  void SetFormFromSetting(const TCaptureSetting& p);

  void Button_SaveClick();
  void Button_DeleteClick();
  void Button_RecordClick();
  void Button_UpdateWindowListClick();
  void UpdateWindowList();

  void JvApplicationHotKeyHotKey();
  // The tray menu's entries: start a prepared recording, stop a running one (else nothing).
  void TrayStartClick();
  void TrayStopClick();
  void JvApplicationHotKeyHotKeyRegisterFailed();
  void CaptureThreadTerminate() override;
  void TerminateTimerTimer();
  void TrayIconDblClick();
  void FormResize();

  // IEngineHost.
  void ShowMessage(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void StoreFullStop() override;
  void FrameWriteFailed() override;

  // The copy of the last Record's setting.
  TCaptureSetting RecordSetting;

  // Controls, named as the window's description names them.
  QTabWidget* PageControl_Main = nullptr;
  QWidget* TabSheet_Capture_Input = nullptr;
  QWidget* TabSheet_Capture_Output = nullptr;
  QWidget* TabSheet_Audio = nullptr;
  QWidget* TabSheet_Option = nullptr;

  QGroupBox* GroupBox_Source = nullptr;
  QRadioButton* RadioButton_Source_Desktop = nullptr;
  QRadioButton* RadioButton_Source_ActiveWindow = nullptr;
  QRadioButton* RadioButton_Source_SelectWindow = nullptr;
  QPushButton* Button_UpdateWindowList = nullptr;
  QTreeWidget* ListView_Target = nullptr;
  QGroupBox* GroupBox_CaptureArea = nullptr;
  QRadioButton* RadioButton_CaptureArea_All = nullptr;
  QRadioButton* RadioButton_CaptureArea_Client = nullptr;
  QGroupBox* GroupBox_CapturePoint = nullptr;
  QRadioButton* RadioButton_CapturePoint_All = nullptr;
  QRadioButton* RadioButton_CapturePoint_Custom = nullptr;
  QSpinBox* JvSpinEdit_SourceX = nullptr;
  QSpinBox* JvSpinEdit_SourceY = nullptr;
  QSpinBox* JvSpinEdit_SourceWidth = nullptr;
  QSpinBox* JvSpinEdit_SourceHeight = nullptr;
  QCheckBox* CheckBox_DrawCursor = nullptr;

  QGroupBox* GroupBox_Dest = nullptr;
  QSpinBox* JvSpinEdit_AviWidth = nullptr;
  QSpinBox* JvSpinEdit_AviHeight = nullptr;
  QSpinBox* JvSpinEdit_AviFPS = nullptr;
  QComboBox* ComboBox_AviColor = nullptr;
  QCheckBox* CheckBox_MirrorVert = nullptr;
  QCheckBox* CheckBox_MirrorHorz = nullptr;
  QGroupBox* GroupBox_DestPoint = nullptr;
  QRadioButton* RadioButton_DestPoint_All = nullptr;
  QRadioButton* RadioButton_DestPoint_Custom = nullptr;
  QRadioButton* RadioButton_DestPoint_Auto = nullptr;
  QSpinBox* JvSpinEdit_DestX = nullptr;
  QSpinBox* JvSpinEdit_DestY = nullptr;
  QSpinBox* JvSpinEdit_DestWidth = nullptr;
  QSpinBox* JvSpinEdit_DestHeight = nullptr;
  TFilenameEdit* JvFilenameEdit_Avi = nullptr;

  QGroupBox* GroupBox_Audio_Input = nullptr;
  QComboBox* ComboBox_Audio_Device = nullptr;
  QComboBox* ComboBox_Audio_InSample = nullptr;
  QComboBox* ComboBox_Audio_InQubit = nullptr;
  QComboBox* ComboBox_Audio_InChannels = nullptr;
  QGroupBox* GroupBox_Audio_Output = nullptr;
  QRadioButton* RadioButton_Audio_WaveOut = nullptr;
  QRadioButton* RadioButton_Audio_MP3Out = nullptr;
  QGroupBox* GroupBox_Audio_MP3Out = nullptr;
  QComboBox* ComboBox_Audio_MP3Out_Bitrate = nullptr;
  QComboBox* ComboBox_Audio_MP3Out_Quality = nullptr;
  QCheckBox* CheckBox_Audio_Enabled = nullptr;
  QCheckBox* CheckBox_Audio_InAvi = nullptr;
  TFilenameEdit* JvFilenameEdit_AudioOut = nullptr;

  QGroupBox* GroupBox_Priority = nullptr;
  QComboBox* ComboBox_CapturePriority = nullptr;
  QComboBox* ComboBox_EncodePriority = nullptr;
  QGroupBox* GroupBox_Other = nullptr;
  QComboBox* ComboBox_HotKeyMod = nullptr;
  QComboBox* ComboBox_HotKey = nullptr;
  QComboBox* ComboBox_CaptureBackend = nullptr;
  QLabel* Label_HotKeyWayland = nullptr;
  QCheckBox* CheckBox_DesktopTriming_Enabled = nullptr;
  QGroupBox* GroupBox_Memory = nullptr;
  QCheckBox* CheckBox_Stowhold_Enabled = nullptr;
  QSpinBox* JvSpinEdit_Stowhold_Size = nullptr;

  QComboBox* ComboBox_Setting = nullptr;
  QPushButton* Button_Save = nullptr;
  QPushButton* Button_Delete = nullptr;
  QPushButton* Button_Record = nullptr;

  // Non-visual components.
  TTrayArea* TrayIcon = nullptr;
  TApplicationHotKey* JvApplicationHotKey = nullptr;
  QTimer* TerminateTimer = nullptr;
  // Once a second while capturing: the elapsed time and the file size under the tray's hint.
  QTimer* ProgressTimer = nullptr;

  // A request to end from outside (SIGTERM and the like): ends as closing the window does,
  // completing a running recording first.
  void CloseFromSignal(int signalNumber);

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void CreateCaptureInputTab();
  void CreateCaptureOutputTab();
  void CreateAudioTab();
  void CreateOptionTab();
  void ProfileTextEdited(const QString& text);
  void StopBranch();
  // The tray's progress line now (empty, and the timer stopped, once capture is over).
  void ProgressTimerTimer();
  // Whether a recording is prepared (with its hotkey), running or being completed: then nothing
  // in the window may start another preparation or change the setting in use.
  bool RecordingInUse() const;
  // Enables the setting controls, the profile row and Record exactly when no recording is in use.
  void UpdateRecordingControls();
  // Whether a recording keeps the window from closing at once.
  bool RecordingHoldsClosing() const;
  void BeginClosing();
  void FinishClosing();

  QButtonGroup* SourceGroup = nullptr;
  QButtonGroup* CaptureAreaGroup = nullptr;
  QButtonGroup* CapturePointGroup = nullptr;
  QButtonGroup* DestPointGroup = nullptr;
  QButtonGroup* AudioOutGroup = nullptr;

  std::unique_ptr<ICodecChooser> CodecChooser;
  std::unique_ptr<TSoundControl> Sound;

  // Closing while a recording runs: the window waits for the recording to finish.
  bool CloseRequested = false;
  bool Finishing = false;
  QProgressDialog* ClosingProgress = nullptr;
};

}  // namespace qc::app
