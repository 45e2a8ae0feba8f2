// The main window's controls, its creation and destruction.
#include "app/form_main.h"
#include "capture/source_factory.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/app_log.h"
#include "app/app_text.h"
#include "app/application_hot_key.h"
#include "app/file_name_edit.h"
#include "app/screen_bounds.h"
#include "app/sound_control.h"
#include "app/tray_area.h"
#include "app/window_list.h"
#include "capture/capture_engine.h"
#include "core/main_thread.h"
#include "core/profile_store.h"

#include "app/codec_dialog.h"

namespace qc::app {

namespace {

// The window is fixed at this client size; the tab area and the bottom row below are laid out by
// hand from these two numbers (tabs 50 px shorter, bottom row 42 px up and 38 px high).
constexpr int kClientWidth = 572;
constexpr int kClientHeight = 420;
constexpr int kFontPixels = 13;
constexpr int kNoteFontPixels = 19;
// Only marked for translation here; it is translated when shown after a failed load.
const char* const kSettingUnreadable =
    QC_TRANSLATE_NOOP("Window", "設定ファイルを読み込めませんでした。");

// For text that is not translated: captions, names and numbers shown as they are.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(Q(name));
  return widget;
}

// With noInputMethod set, keystrokes go straight to the box instead of through an input method's
// composition, so digits typed under a Japanese input method land as digits.
QSpinBox* NumberBox(QWidget* parent, const char* name, int low, int high, int value,
                    bool noInputMethod) {
  auto* box = Named(new QSpinBox(parent), name);
  box->setRange(low, high);
  box->setValue(value);
  box->setMinimumWidth(72);
  if (noInputMethod) box->setAttribute(Qt::WA_InputMethodEnabled, false);
  return box;
}

// A selected index of -1 leaves no item current, as for the audio device list, which is filled
// later.
QComboBox* DropDownList(QWidget* parent, const char* name, const QStringList& items, int selected) {
  auto* box = Named(new QComboBox(parent), name);
  box->addItems(items);
  box->setCurrentIndex(selected);
  return box;
}

// A label and its control side by side, for a grid row.
void AddRow(QGridLayout* grid, int row, int column, const QString& caption, QWidget* control) {
  // Each call takes two grid columns: the caption at column, right-aligned, and the control at
  // column + 1.
  grid->addWidget(new QLabel(caption), row, column, Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(control, row, column + 1);
}

}  // namespace

// Customized title bar hints give no maximize button, which fits the fixed size set below.
TForm_Main::TForm_Main(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(Q("Form_Main"));
  setWindowTitle(Q("Quillo Capture"));
  QFont font = QApplication::font();
  font.setPixelSize(kFontPixels);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  // Centred in the primary screen's available area; with no screen the window keeps Qt's default
  // position.
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
  // FormCreate fills the window list, audio devices and profile combo, so the controls must
  // already exist.
  CreateControls();
  FormCreate();
}

// The widget children are still alive here because QWidget deletes them only after this body runs,
// so FormDestroy can still use them.
TForm_Main::~TForm_Main() { FormDestroy(); }

void TForm_Main::CreateControls() {
  PageControl_Main = Named(new QTabWidget(this), "PageControl_Main");
  PageControl_Main->setGeometry(4, 4, kClientWidth - 8, kClientHeight - 50);
  CreateCaptureInputTab();
  CreateCaptureOutputTab();
  CreateAudioTab();
  CreateOptionTab();
  PageControl_Main->setCurrentIndex(0);

  auto* bottom = new QWidget(this);
  bottom->setGeometry(4, kClientHeight - 42, kClientWidth - 8, 38);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(new QLabel(Tr("Window", "設定リスト："), bottom));
  ComboBox_Setting = Named(new QComboBox(bottom), "ComboBox_Setting");
  // Editable so a profile name can be typed, but NoInsert keeps Enter from adding the text as an
  // item, and with no completer typing is not finished to an existing name.
  ComboBox_Setting->setEditable(true);
  ComboBox_Setting->setInsertPolicy(QComboBox::NoInsert);
  ComboBox_Setting->setCompleter(nullptr);
  ComboBox_Setting->setMinimumWidth(200);
  row->addWidget(ComboBox_Setting);
  Button_Save = Named(new QPushButton(Tr("Window", "保存"), bottom), "Button_Save");
  Button_Delete = Named(new QPushButton(Tr("Window", "削除"), bottom), "Button_Delete");
  Button_Record = Named(new QPushButton(Tr("Window", "録画"), bottom), "Button_Record");
  row->addWidget(Button_Save);
  row->addWidget(Button_Delete);
  row->addStretch(1);
  row->addWidget(Button_Record);
  QFont recordFont = Button_Record->font();
  recordFont.setBold(true);
  Button_Record->setFont(recordFont);
  Button_Record->setMinimumWidth(96);

  // activated fires only on the person's choice, not on setCurrentIndex from code, so filling the
  // combo does not load a profile.
  connect(ComboBox_Setting, &QComboBox::activated, this, [this](int) { ComboBox_SettingSelect(); });
  connect(ComboBox_Setting->lineEdit(), &QLineEdit::textEdited, this,
          &TForm_Main::ProfileTextEdited);
  connect(Button_Save, &QPushButton::clicked, this, &TForm_Main::Button_SaveClick);
  connect(Button_Delete, &QPushButton::clicked, this, &TForm_Main::Button_DeleteClick);
  connect(Button_Record, &QPushButton::clicked, this, &TForm_Main::Button_RecordClick);

  // The tray's double click and its start and stop entries reach the same handlers as the window's
  // own controls.
  TrayIcon = new TTrayArea(this);
  TrayIcon->setObjectName(Q("TrayIcon"));
  connect(TrayIcon, &TTrayArea::DoubleClicked, this, &TForm_Main::TrayIconDblClick);
  connect(TrayIcon, &TTrayArea::StartRequested, this, &TForm_Main::TrayStartClick);
  connect(TrayIcon, &TTrayArea::StopRequested, this, &TForm_Main::TrayStopClick);

  // Owned by the window as a QObject child; its press and failed-registration callbacks forward to
  // the window's handlers on the main thread.
  JvApplicationHotKey = new TApplicationHotKey(this);
  JvApplicationHotKey->setObjectName(Q("JvApplicationHotKey"));
  JvApplicationHotKey->OnHotKey = [this] { JvApplicationHotKeyHotKey(); };
  JvApplicationHotKey->OnHotKeyRegisterFailed = [this] {
    JvApplicationHotKeyHotKeyRegisterFailed();
  };

  TerminateTimer = new QTimer(this);
  TerminateTimer->setObjectName(Q("TerminateTimer"));
  // Both timers are only configured here: the terminate check ticks every 100 ms and the progress
  // update every second once started elsewhere.
  TerminateTimer->setInterval(100);
  connect(TerminateTimer, &QTimer::timeout, this, &TForm_Main::TerminateTimerTimer);
  ProgressTimer = new QTimer(this);
  ProgressTimer->setObjectName(Q("ProgressTimer"));
  ProgressTimer->setInterval(1000);
  connect(ProgressTimer, &QTimer::timeout, this, &TForm_Main::ProgressTimerTimer);
}

void TForm_Main::CreateCaptureInputTab() {
  TabSheet_Capture_Input = Named(new QWidget, "TabSheet_Capture_Input");
  PageControl_Main->addTab(TabSheet_Capture_Input, Tr("Window", "映像入力"));
  auto* page = new QGridLayout(TabSheet_Capture_Input);
  page->setContentsMargins(6, 6, 6, 6);

  GroupBox_Source = Named(new QGroupBox(Tr("Window", "対象ウィンドウ")), "GroupBox_Source");
  auto* source = new QGridLayout(GroupBox_Source);
  RadioButton_Source_Desktop =
      Named(new QRadioButton(Tr("Window", "デスクトップ")), "RadioButton_Source_Desktop");
  RadioButton_Source_ActiveWindow = Named(new QRadioButton(Tr("Window", "アクティブウィンドウ")),
                                          "RadioButton_Source_ActiveWindow");
  RadioButton_Source_SelectWindow =
      Named(new QRadioButton(Tr("Window", "指定ウィンドウ")), "RadioButton_Source_SelectWindow");
  Button_UpdateWindowList = Named(new QPushButton(Tr("Window", "更新")), "Button_UpdateWindowList");
  // The button ids are the setting's enum values, so checkedId() yields the twDesktop,
  // twActiveWindow or twChosenWindow value directly; the same holds for the other button groups
  // below.
  SourceGroup = new QButtonGroup(this);
  SourceGroup->addButton(RadioButton_Source_Desktop, twDesktop);
  SourceGroup->addButton(RadioButton_Source_ActiveWindow, twActiveWindow);
  SourceGroup->addButton(RadioButton_Source_SelectWindow, twChosenWindow);
  RadioButton_Source_Desktop->setChecked(true);
  source->addWidget(RadioButton_Source_Desktop, 0, 0);
  source->addWidget(RadioButton_Source_ActiveWindow, 0, 1);
  source->addWidget(RadioButton_Source_SelectWindow, 0, 2);
  source->setColumnStretch(3, 1);
  source->addWidget(Button_UpdateWindowList, 0, 4);

  ListView_Target = Named(new QTreeWidget, "ListView_Target");
  ListView_Target->setColumnCount(2);
  ListView_Target->setHeaderLabels({Tr("Window", "タイトル"), Tr("Window", "実行ファイル")});
  ListView_Target->setRootIsDecorated(false);
  ListView_Target->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView_Target->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_Target->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_Target->setAllColumnsShowFocus(true);
  ListView_Target->header()->setStretchLastSection(false);
  ListView_Target->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ListView_Target->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  // The title column takes all width left after the fixed 100 px executable column.
  ListView_Target->header()->resizeSection(1, 100);
  ListView_Target->header()->setSectionsClickable(false);
  {
    // The chosen window stays marked while the focus is elsewhere.
    QPalette palette = ListView_Target->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    ListView_Target->setPalette(palette);
  }
  source->addWidget(ListView_Target, 1, 0, 1, 5);
  connect(Button_UpdateWindowList, &QPushButton::clicked, this,
          &TForm_Main::Button_UpdateWindowListClick);
  page->addWidget(GroupBox_Source, 0, 0, 1, 2);

  GroupBox_CaptureArea = Named(new QGroupBox(Tr("Window", "対象範囲")), "GroupBox_CaptureArea");
  auto* area = new QVBoxLayout(GroupBox_CaptureArea);
  RadioButton_CaptureArea_All =
      Named(new QRadioButton(Tr("Window", "全体")), "RadioButton_CaptureArea_All");
  RadioButton_CaptureArea_Client =
      Named(new QRadioButton(Tr("Window", "クライアント")), "RadioButton_CaptureArea_Client");
  CaptureAreaGroup = new QButtonGroup(this);
  CaptureAreaGroup->addButton(RadioButton_CaptureArea_All, caWholeWindow);
  CaptureAreaGroup->addButton(RadioButton_CaptureArea_Client, caClientArea);
  RadioButton_CaptureArea_Client->setChecked(true);
  area->addWidget(RadioButton_CaptureArea_All);
  area->addWidget(RadioButton_CaptureArea_Client);
  area->addStretch(1);
  page->addWidget(GroupBox_CaptureArea, 1, 0);

  GroupBox_CapturePoint =
      Named(new QGroupBox(Tr("Window", "キャプチャ範囲")), "GroupBox_CapturePoint");
  auto* point = new QGridLayout(GroupBox_CapturePoint);
  RadioButton_CapturePoint_All =
      Named(new QRadioButton(Tr("Window", "全体")), "RadioButton_CapturePoint_All");
  RadioButton_CapturePoint_Custom =
      Named(new QRadioButton(Tr("Window", "指定")), "RadioButton_CapturePoint_Custom");
  CapturePointGroup = new QButtonGroup(this);
  CapturePointGroup->addButton(RadioButton_CapturePoint_All, stWholeArea);
  CapturePointGroup->addButton(RadioButton_CapturePoint_Custom, stCustomRect);
  RadioButton_CapturePoint_All->setChecked(true);
  // Created without a parent; adding them to the grid reparents them. Offsets may be 0, sizes at
  // least 1, and the upper bounds come from MaxBoxWidth and MaxBoxHeight.
  JvSpinEdit_SourceX = NumberBox(nullptr, "JvSpinEdit_SourceX", 0, MaxBoxWidth(), 0, true);
  JvSpinEdit_SourceY = NumberBox(nullptr, "JvSpinEdit_SourceY", 0, MaxBoxHeight(), 0, true);
  JvSpinEdit_SourceWidth =
      NumberBox(nullptr, "JvSpinEdit_SourceWidth", 1, MaxBoxWidth(), 512, true);
  JvSpinEdit_SourceHeight =
      NumberBox(nullptr, "JvSpinEdit_SourceHeight", 1, MaxBoxHeight(), 384, true);
  point->addWidget(RadioButton_CapturePoint_All, 0, 0);
  point->addWidget(RadioButton_CapturePoint_Custom, 1, 0);
  AddRow(point, 0, 1, Tr("Window", "X："), JvSpinEdit_SourceX);
  AddRow(point, 0, 3, Tr("Window", "Y："), JvSpinEdit_SourceY);
  AddRow(point, 1, 1, Tr("Window", "Width："), JvSpinEdit_SourceWidth);
  AddRow(point, 1, 3, Tr("Window", "Height："), JvSpinEdit_SourceHeight);
  point->setColumnStretch(0, 1);
  page->addWidget(GroupBox_CapturePoint, 1, 1);
  CheckBox_DrawCursor =
      Named(new QCheckBox(Tr("Window", "マウスカーソルを表示")), "CheckBox_DrawCursor");
  CheckBox_DrawCursor->setChecked(true);
  page->addWidget(CheckBox_DrawCursor, 2, 0, 1, 2);
  page->setColumnStretch(1, 1);
  page->setRowStretch(0, 1);
}

void TForm_Main::CreateCaptureOutputTab() {
  TabSheet_Capture_Output = Named(new QWidget, "TabSheet_Capture_Output");
  PageControl_Main->addTab(TabSheet_Capture_Output, Tr("Window", "映像出力"));
  auto* page = new QGridLayout(TabSheet_Capture_Output);
  page->setContentsMargins(6, 6, 6, 6);

  GroupBox_Dest = Named(new QGroupBox(Tr("Window", "AVI出力")), "GroupBox_Dest");
  auto* dest = new QGridLayout(GroupBox_Dest);
  JvSpinEdit_AviWidth = NumberBox(nullptr, "JvSpinEdit_AviWidth", 1, MaxBoxWidth(), 512, true);
  JvSpinEdit_AviHeight = NumberBox(nullptr, "JvSpinEdit_AviHeight", 1, MaxBoxHeight(), 384, true);
  // Frame rate from 1 to 30, starting at 30.
  JvSpinEdit_AviFPS = NumberBox(nullptr, "JvSpinEdit_AviFPS", 1, 30, 30, true);
  // Index 1 starts the colour depth at 16bit.
  ComboBox_AviColor =
      DropDownList(nullptr, "ComboBox_AviColor", {Q("8bit"), Q("16bit"), Q("24bit")}, 1);
  CheckBox_MirrorVert = Named(new QCheckBox(Tr("Window", "上下反転する")), "CheckBox_MirrorVert");
  CheckBox_MirrorHorz = Named(new QCheckBox(Tr("Window", "左右反転する")), "CheckBox_MirrorHorz");
  AddRow(dest, 0, 0, Tr("Window", "Width："), JvSpinEdit_AviWidth);
  AddRow(dest, 1, 0, Tr("Window", "Height："), JvSpinEdit_AviHeight);
  AddRow(dest, 2, 0, Tr("Window", "FPS："), JvSpinEdit_AviFPS);
  AddRow(dest, 3, 0, Tr("Window", "Color："), ComboBox_AviColor);
  dest->addWidget(CheckBox_MirrorVert, 4, 0, 1, 2);
  dest->addWidget(CheckBox_MirrorHorz, 5, 0, 1, 2);
  dest->setRowStretch(6, 1);
  page->addWidget(GroupBox_Dest, 0, 0);

  GroupBox_DestPoint = Named(new QGroupBox(Tr("Window", "出力範囲")), "GroupBox_DestPoint");
  auto* point = new QGridLayout(GroupBox_DestPoint);
  RadioButton_DestPoint_All =
      Named(new QRadioButton(Tr("Window", "全体")), "RadioButton_DestPoint_All");
  RadioButton_DestPoint_Custom =
      Named(new QRadioButton(Tr("Window", "指定")), "RadioButton_DestPoint_Custom");
  RadioButton_DestPoint_Auto =
      Named(new QRadioButton(Tr("Window", "自動調整")), "RadioButton_DestPoint_Auto");
  DestPointGroup = new QButtonGroup(this);
  DestPointGroup->addButton(RadioButton_DestPoint_All, dtWholePicture);
  DestPointGroup->addButton(RadioButton_DestPoint_Custom, dtCustomRect);
  DestPointGroup->addButton(RadioButton_DestPoint_Auto, dtAutoFit);
  // Automatic fit is the starting choice, so the custom rectangle boxes below start unused.
  RadioButton_DestPoint_Auto->setChecked(true);
  JvSpinEdit_DestX = NumberBox(nullptr, "JvSpinEdit_DestX", 0, MaxBoxWidth(), 0, true);
  JvSpinEdit_DestY = NumberBox(nullptr, "JvSpinEdit_DestY", 0, MaxBoxHeight(), 0, true);
  JvSpinEdit_DestWidth = NumberBox(nullptr, "JvSpinEdit_DestWidth", 1, MaxBoxWidth(), 512, true);
  JvSpinEdit_DestHeight = NumberBox(nullptr, "JvSpinEdit_DestHeight", 1, MaxBoxHeight(), 384, true);
  point->addWidget(RadioButton_DestPoint_All, 0, 0);
  point->addWidget(RadioButton_DestPoint_Custom, 1, 0);
  point->addWidget(RadioButton_DestPoint_Auto, 2, 0);
  AddRow(point, 3, 0, Tr("Window", "X："), JvSpinEdit_DestX);
  AddRow(point, 4, 0, Tr("Window", "Y："), JvSpinEdit_DestY);
  AddRow(point, 5, 0, Tr("Window", "Width："), JvSpinEdit_DestWidth);
  AddRow(point, 6, 0, Tr("Window", "Height："), JvSpinEdit_DestHeight);
  point->setRowStretch(7, 1);
  page->addWidget(GroupBox_DestPoint, 0, 1);

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(Tr("Window", "出力ファイル：")));
  JvFilenameEdit_Avi = Named(
      new TFilenameEdit(nullptr, Tr("Window", "AVI  (*.avi);;すべてのファイル (*.*)"), Q("avi")),
      "JvFilenameEdit_Avi");
  fileRow->addWidget(JvFilenameEdit_Avi, 1);
  page->addLayout(fileRow, 1, 0, 1, 2);
  page->setColumnStretch(0, 1);
  page->setColumnStretch(1, 1);
}

void TForm_Main::CreateAudioTab() {
  TabSheet_Audio = Named(new QWidget, "TabSheet_Audio");
  PageControl_Main->addTab(TabSheet_Audio, Tr("Window", "音声入出力"));
  auto* page = new QGridLayout(TabSheet_Audio);
  page->setContentsMargins(6, 6, 6, 6);

  GroupBox_Audio_Input = Named(new QGroupBox(Tr("Window", "音声入力")), "GroupBox_Audio_Input");
  auto* input = new QGridLayout(GroupBox_Audio_Input);
  // Starts empty with nothing selected; FormCreate fills it from the sound control's device names.
  ComboBox_Audio_Device = DropDownList(nullptr, "ComboBox_Audio_Device", {}, -1);
  ComboBox_Audio_Device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBox_Audio_Device->setMinimumContentsLength(16);
  ComboBox_Audio_InSample =
      DropDownList(nullptr, "ComboBox_Audio_InSample", {Q("48000"), Q("44100"), Q("22050")}, 1);
  ComboBox_Audio_InQubit =
      DropDownList(nullptr, "ComboBox_Audio_InQubit", {Q("8"), Q("16"), Q("24")}, 1);
  ComboBox_Audio_InChannels =
      DropDownList(nullptr, "ComboBox_Audio_InChannels", {Q("1"), Q("2")}, 1);
  AddRow(input, 0, 0, Tr("Window", "デバイス："), ComboBox_Audio_Device);
  AddRow(input, 1, 0, Tr("Window", "サンプリングレート："), ComboBox_Audio_InSample);
  AddRow(input, 2, 0, Tr("Window", "量子化ビット数："), ComboBox_Audio_InQubit);
  AddRow(input, 3, 0, Tr("Window", "チャンネル数："), ComboBox_Audio_InChannels);
  input->setColumnStretch(1, 1);
  input->setRowStretch(4, 1);
  page->addWidget(GroupBox_Audio_Input, 0, 0, 2, 1);

  GroupBox_Audio_Output = Named(new QGroupBox(Tr("Window", "音声出力")), "GroupBox_Audio_Output");
  auto* output = new QVBoxLayout(GroupBox_Audio_Output);
  RadioButton_Audio_WaveOut = Named(new QRadioButton(Q("Wave")), "RadioButton_Audio_WaveOut");
  RadioButton_Audio_MP3Out = Named(new QRadioButton(Q("MP3")), "RadioButton_Audio_MP3Out");
  AudioOutGroup = new QButtonGroup(this);
  AudioOutGroup->addButton(RadioButton_Audio_WaveOut, afWave);
  AudioOutGroup->addButton(RadioButton_Audio_MP3Out, afMP3);
  RadioButton_Audio_WaveOut->setChecked(true);
  output->addWidget(RadioButton_Audio_WaveOut);
  output->addWidget(RadioButton_Audio_MP3Out);
  page->addWidget(GroupBox_Audio_Output, 0, 1);

  GroupBox_Audio_MP3Out = Named(new QGroupBox(Tr("Window", "MP3設定")), "GroupBox_Audio_MP3Out");
  auto* mp3 = new QGridLayout(GroupBox_Audio_MP3Out);
  ComboBox_Audio_MP3Out_Bitrate = DropDownList(nullptr, "ComboBox_Audio_MP3Out_Bitrate",
                                               {Q("64"), Q("96"), Q("128"), Q("160"), Q("192")}, 2);
  ComboBox_Audio_MP3Out_Quality =
      DropDownList(nullptr, "ComboBox_Audio_MP3Out_Quality",
                   {Tr("Window", "0 - 最高"), Q("1"), Q("2"), Q("3"), Q("4"),
                    Tr("Window", "5 - 普通"), Q("6"), Q("7"), Q("8"), Tr("Window", "9 - 最低")},
                   5);
  AddRow(mp3, 0, 0, Tr("Window", "ビットレート："), ComboBox_Audio_MP3Out_Bitrate);
  mp3->addWidget(new QLabel(Q("Kbps")), 0, 2);
  AddRow(mp3, 1, 0, Tr("Window", "クォリティ："), ComboBox_Audio_MP3Out_Quality);
  mp3->setRowStretch(2, 1);
  page->addWidget(GroupBox_Audio_MP3Out, 1, 1);

  auto* note = new QLabel(Tr("Window", "OGG対応予定"));
  note->setObjectName(Q("Label_OggNote"));
  QFont noteFont = note->font();
  noteFont.setPixelSize(kNoteFontPixels);
  note->setFont(noteFont);
  CheckBox_Audio_Enabled = Named(new QCheckBox(Tr("Window", "録音する")), "CheckBox_Audio_Enabled");
  CheckBox_Audio_InAvi =
      Named(new QCheckBox(Tr("Window", "映像ファイルに音声を含める")), "CheckBox_Audio_InAvi");
  auto* row = new QHBoxLayout;
  row->addWidget(CheckBox_Audio_Enabled);
  row->addWidget(CheckBox_Audio_InAvi);
  row->addStretch(1);
  row->addWidget(note);
  page->addLayout(row, 2, 0, 1, 2);

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(Tr("Window", "出力ファイル")));
  JvFilenameEdit_AudioOut = Named(
      new TFilenameEdit(
          nullptr, Tr("Window", "Wave (*.wav);;MP3 (*.mp3);;ogg (*.ogg);;すべてのファイル (*.*)"),
          QString()),
      "JvFilenameEdit_AudioOut");
  fileRow->addWidget(JvFilenameEdit_AudioOut, 1);
  page->addLayout(fileRow, 3, 0, 1, 2);
  page->setColumnStretch(0, 3);
  page->setColumnStretch(1, 2);
}

void TForm_Main::CreateOptionTab() {
  TabSheet_Option = Named(new QWidget, "TabSheet_Option");
  PageControl_Main->addTab(TabSheet_Option, Tr("Window", "オプション"));
  auto* page = new QGridLayout(TabSheet_Option);
  page->setContentsMargins(6, 6, 6, 6);

  QStringList priorities;
  // Captions are shown untranslated; the starting indexes 4 and 2 below are positions in this
  // list.
  for (const char* caption : kPriorityCaptions) priorities << Q(caption);

  GroupBox_Priority = Named(new QGroupBox(Tr("Window", "優先度")), "GroupBox_Priority");
  auto* priority = new QGridLayout(GroupBox_Priority);
  ComboBox_CapturePriority = DropDownList(nullptr, "ComboBox_CapturePriority", priorities, 4);
  ComboBox_EncodePriority = DropDownList(nullptr, "ComboBox_EncodePriority", priorities, 2);
  AddRow(priority, 0, 0, Tr("Window", "キャプチャ優先度："), ComboBox_CapturePriority);
  AddRow(priority, 1, 0, Tr("Window", "エンコード優先度："), ComboBox_EncodePriority);
  ComboBox_CaptureBackend =
      DropDownList(nullptr, "ComboBox_CaptureBackend",
                   {Tr("Window", "自動"), Q("X11"), Tr("Window", "ポータル（Wayland）")}, 0);
  AddRow(priority, 0, 3, Tr("Window", "キャプチャ方式："), ComboBox_CaptureBackend);
  priority->setColumnStretch(2, 1);
  page->addWidget(GroupBox_Priority, 0, 0);

  GroupBox_Other = Named(new QGroupBox(Tr("Window", "その他")), "GroupBox_Other");
  auto* other = new QGridLayout(GroupBox_Other);
  QStringList modifiers;
  // Modifier captions are translated in the "Setting" context; key captions are shown as they are.
  // The starting indexes 3 and 12 are positions in these lists.
  for (const char* caption : kHotKeyModCaptions) modifiers << Tr("Setting", caption);
  QStringList keys;
  for (const char* caption : kHotKeyCaptions) keys << Q(caption);
  ComboBox_HotKeyMod = DropDownList(nullptr, "ComboBox_HotKeyMod", modifiers, 3);
  ComboBox_HotKey = DropDownList(nullptr, "ComboBox_HotKey", keys, 12);
  other->addWidget(new QLabel(Tr("Window", "ホットキー：")), 0, 0);
  other->addWidget(ComboBox_HotKeyMod, 0, 1);
  other->addWidget(new QLabel(Tr("Window", "＋")), 0, 2);
  other->addWidget(ComboBox_HotKey, 0, 3);
  other->setColumnStretch(4, 1);
  CheckBox_DesktopTriming_Enabled = Named(new QCheckBox(Tr("Window", "デスクトップトリミング有効")),
                                          "CheckBox_DesktopTriming_Enabled");
  other->addWidget(CheckBox_DesktopTriming_Enabled, 1, 0, 1, 5);
  // XGrabKey through XWayland fires only while an X11 window has the focus; the tray menu's
  // entries work everywhere.
  Label_HotKeyWayland =
      Named(new QLabel(Tr("Window", "（Wayland では X11 のウィンドウの上でだけ働きます）")),
            "Label_HotKeyWayland");
  Label_HotKeyWayland->setToolTip(
      Tr("Window",
         "Wayland ではホットキーは X11 のウィンドウの上でだけ働きます。"
         "キャプチャの開始と停止はトレイアイコンのメニューからもできます。"));
  // Shown only in a Wayland session where the portal does not take the hotkey, which is when the
  // X11 grab is what is left; PortalHotKeyOffered answers from its first call on.
  Label_HotKeyWayland->setVisible(WaylandSession() && !PortalHotKeyOffered());
  other->addWidget(Label_HotKeyWayland, 0, 4);
  page->addWidget(GroupBox_Other, 1, 0);

  GroupBox_Memory = Named(new QGroupBox(Tr("Window", "メモリ（x64専用）")), "GroupBox_Memory");
  auto* memory = new QGridLayout(GroupBox_Memory);
  CheckBox_Stowhold_Enabled =
      Named(new QCheckBox(Tr("Window", "メモリ拡張有効")), "CheckBox_Stowhold_Enabled");
  // Unlike the position boxes, this one keeps the input method enabled; 1 to 100 percent, starting
  // at 90.
  JvSpinEdit_Stowhold_Size = NumberBox(nullptr, "JvSpinEdit_Stowhold_Size", 1, 100, 90, false);
  memory->addWidget(CheckBox_Stowhold_Enabled, 0, 0, 1, 4);
  memory->addWidget(new QLabel(Tr("Window", "空きメモリの")), 1, 0);
  memory->addWidget(JvSpinEdit_Stowhold_Size, 1, 1);
  memory->addWidget(new QLabel(Tr("Window", "%を使用")), 1, 2);
  memory->setColumnStretch(3, 1);
  page->addWidget(GroupBox_Memory, 2, 0);
  page->setRowStretch(3, 1);
}

void TForm_Main::FormCreate() {
  // Steps handed over by worker threads run from the Qt event loop, nested loops included.
  SetSynchronizeWakeUp([] {
    QMetaObject::invokeMethod(
        qApp, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
  UpdateWindowList();
  // Double-buffered drawing is what Qt widgets always do.
  Sound = std::make_unique<TSoundControl>();
  ComboBox_Audio_Device->clear();
  for (const std::string& name : Sound->DeviceNames()) {
    ComboBox_Audio_Device->addItem(QString::fromStdString(name));
  }
  if (ComboBox_Audio_Device->count() > 0) ComboBox_Audio_Device->setCurrentIndex(0);
  // Created before the engine starts because InitCaptureEngine keeps the raw pointer; the
  // unique_ptr holds the dialog until the window goes away, after DoneCaptureEngine.
  CodecChooser = std::make_unique<TCodecDialog>(this);
  InitCaptureEngine(this, CodecChooser.get());
  TCaptureSettingList& list = SettingList;
  // A failed load leaves the list empty. The message waits for a zero-length timer so it appears
  // once the event loop runs with the window shown; the text is captured by value because this
  // function has returned by then.
  if (const std::string problem = LoadSettingList(list); !problem.empty()) {
    // The file is left as it was; the window starts without profiles and says why once it shows.
    QTimer::singleShot(0, this, [this, problem] {
      ShowMessageBox(this, Tr("Window", kSettingUnreadable).toStdString() + "\n" + problem);
    });
  }
  ComboBox_Setting->clear();
  for (size_t i = 0; i < list.size(); ++i) {
    // Each item's data is its index into the setting list, so the items keep the list's order.
    ComboBox_Setting->addItem(QString::fromStdString(list[i].ProfileName), static_cast<int>(i));
  }
  // No profile is selected at start, even when some were loaded.
  ComboBox_Setting->setCurrentIndex(-1);
}

// Order matters: the hotkey is released first so no press reaches the handlers during teardown,
// the engine is done before the sound control goes, steps still queued by worker threads then run
// through CheckSynchronize, and only after that is the wake-up cleared so nothing more posts to
// the event loop.
void TForm_Main::FormDestroy() {
  JvApplicationHotKey->SetActive(false);
  TerminateTimer->stop();
  DoneCaptureEngine();
  Sound.reset();
  CheckSynchronize();
  SetSynchronizeWakeUp({});
}

void TForm_Main::Button_UpdateWindowListClick() { UpdateWindowList(); }

void TForm_Main::UpdateWindowList() {
  // Cleared first so refreshing rebuilds the list instead of adding the same windows again.
  ListView_Target->clear();
  FillWindowList(ListView_Target);
}

}  // namespace qc::app
