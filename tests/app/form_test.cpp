// The main window in-process: controls <-> setting for every field, the profile box, the target
// window list, the capacity hint and the layout of each tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/file_name_edit.h"
#include "app/form_main.h"
#include "app/window_list.h"
#include "app_display.h"
#include "core/profile_store.h"
#include "i18n/language.h"
#include "support/process.h"
#include "support/temp_dir.h"

QC_APP_LSAN_SUPPRESSIONS

namespace qc::app {
namespace {

using qc::test::TempDir;

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new qc::test::AppDisplay);

// What the window has told its user so far (message boxes are recorded, not shown).
std::string ReadLog() {
  std::ifstream in(qc::test::AppDisplay::LogFile(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A window with its own program folder (Setting.ini, Temp.avi).
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramFolder(Folder.Path().string() + "/");
    Form = std::make_unique<TForm_Main>();
  }
  void TearDown() override { Form.reset(); }

  void ReopenForm() {
    Form.reset();
    Form = std::make_unique<TForm_Main>();
  }

  // Gives the device list known entries, as the sound control would fill it.
  void SetDevices(const QStringList& names) {
    Form->ComboBox_Audio_Device->clear();
    Form->ComboBox_Audio_Device->addItems(names);
    Form->ComboBox_Audio_Device->setCurrentIndex(names.isEmpty() ? -1 : 0);
  }

  // Types text into the profile box as a person would.
  void TypeProfileName(const QString& text) {
    QLineEdit* edit = Form->ComboBox_Setting->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (int i = 0; i < Form->ComboBox_Setting->count(); ++i) {
      out.push_back(Form->ComboBox_Setting->itemText(i).toStdString());
    }
    return out;
  }
  std::vector<int> BoxIndices() const {
    std::vector<int> out;
    for (int i = 0; i < Form->ComboBox_Setting->count(); ++i) {
      out.push_back(Form->ComboBox_Setting->itemData(i).toInt());
    }
    return out;
  }
  static std::vector<std::string> FileProfileNames() {
    TCaptureSettingList list;
    LoadSettingList(list, SettingFileName);
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.ProfileName);
    return out;
  }

  TempDir Folder;
  std::unique_ptr<TForm_Main> Form;
};

// Values no control would give, so a field the window does not set shows up.
TCaptureSetting Sentinel() {
  TCaptureSetting s;
  s.TargetWindow = 9;
  s.CaptureAreaType = 9;
  s.SourceTransferAreaType = 9;
  s.DestTransferAreaType = 9;
  s.PixelFormat = 9;
  s.AudioInFreq = -7;
  s.AudioInQubit = -7;
  s.AudioInChannels = -7;
  s.AudioOutMP3Bitrate = -7;
  s.AudioOutMP3Quality = -7;
  s.HotKey = -7;
  s.HotKeyMod = -7;
  s.CapturePriority = 99;
  s.EncodePriority = 99;
  s.AudioOutFormat = 9;
  s.AudioInAvi = true;
  return s;
}

TEST_F(FormTest, UntouchedWindowGivesTheWindowDefaults) {
  const bool haveDevice = Form->ComboBox_Audio_Device->count() > 0;
  const std::string first =
      haveDevice ? Form->ComboBox_Audio_Device->itemText(0).toStdString() : std::string();
  TCaptureSetting s = Sentinel();
  Form->GetSettingFromForm(s);
  EXPECT_EQ(s, MainWindowDefaults(first, haveDevice));
  EXPECT_EQ(Form->ComboBox_Setting->count(), 0);
  EXPECT_EQ(Form->PageControl_Main->currentIndex(), 0);
}

// Profile -> controls -> setting gives the profile back, field by field.
TEST_F(FormTest, EveryFieldSurvivesControlsRoundTrip) {
  SetDevices({"Built-in Audio", "Sine source at 1000 Hz"});
  std::vector<TCaptureSetting> cases;
  {
    TCaptureSetting p;  // every field away from its default
    p.TargetWindow = 0;
    p.CaptureAreaType = 0;
    p.SourceX = 11;
    p.SourceY = 22;
    p.SourceWidth = 333;
    p.SourceHeight = 444;
    p.SourceTransferAreaType = 1;
    p.DestX = 5;
    p.DestY = 6;
    p.DestWidth = 700;
    p.DestHeight = 500;
    p.DestTransferAreaType = 1;
    p.AviWidth = 1920;
    p.AviHeight = 1080;
    p.PixelFormat = 6;
    p.FPS = 15;
    p.MirrorVert = true;
    p.MirrorHorz = true;
    p.AudioEnabled = true;
    p.AudioInAvi = true;
    p.AudioInDeviceName = "Sine source at 1000 Hz";
    p.AudioInDeviceNumber = 1;
    p.AudioInFreq = 48000;
    p.AudioInQubit = 24;
    p.AudioInChannels = 1;
    p.AudioOutFormat = 1;
    p.AudioOutMP3Bitrate = 192;
    p.AudioOutMP3Quality = 9;
    p.AviFileName = "/tmp/out/a b.avi";
    p.AudioOutFileName = "/tmp/out/a b.mp3";
    p.CapturePriority = 6;
    p.EncodePriority = 0;
    p.HotKey = 0;
    p.HotKeyMod = 0;
    p.StowholdEnabled = true;
    p.StowholdSize = 1;
    p.DesktopTrimingEnabled = true;
    cases.push_back(p);
  }
  {
    TCaptureSetting p;  // the other ends of the ranges and lists
    p.TargetWindow = 2;
    p.CaptureAreaType = 1;
    p.SourceX = 2000;
    p.SourceY = 2000;
    p.SourceWidth = 1;
    p.SourceHeight = 1;
    p.DestX = 2000;
    p.DestY = 0;
    p.DestWidth = 2000;
    p.DestHeight = 1;
    p.DestTransferAreaType = 0;
    p.AviWidth = 1;
    p.AviHeight = 2000;
    p.PixelFormat = 3;
    p.FPS = 1;
    p.AudioEnabled = false;
    p.AudioInDeviceName = "Built-in Audio";
    p.AudioInDeviceNumber = 0;
    p.AudioInFreq = 22050;
    p.AudioInQubit = 8;
    p.AudioInChannels = 2;
    p.AudioOutFormat = 0;
    p.AudioOutMP3Bitrate = 64;
    p.AudioOutMP3Quality = 0;
    p.CapturePriority = 0;
    p.EncodePriority = 6;
    p.HotKey = 11;
    p.HotKeyMod = 2;
    p.StowholdSize = 100;
    cases.push_back(p);
  }
  {
    TCaptureSetting p;  // the middle values
    p.TargetWindow = 1;
    p.PixelFormat = 5;
    p.DestTransferAreaType = 2;
    p.AudioInDeviceName = "Built-in Audio";
    p.AudioInDeviceNumber = 0;
    p.AudioOutMP3Bitrate = 96;
    p.AudioOutMP3Quality = 5;
    p.HotKey = 12;
    p.HotKeyMod = 1;
    p.CapturePriority = 3;
    p.EncodePriority = 2;
    cases.push_back(p);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const TCaptureSetting& p = cases[i];
    Form->SetFormFromSetting(p);
    TCaptureSetting s = Sentinel();
    Form->GetSettingFromForm(s);
    TCaptureSetting expected = p;
    expected.ProfileName = "";  // the profile box's text
    // The chosen window comes from the list (nothing selected) or from the display.
    expected.TargetWindowHandle = p.TargetWindow == 1 ? s.TargetWindowHandle : 0;
    EXPECT_EQ(s, expected);
  }
}

// What a profile cannot show: the nearest the window has, or no selection and the old value.
TEST_F(FormTest, ValuesOutsideTheListsAreHandled) {
  SetDevices({"Built-in Audio", "Sine source at 1000 Hz"});
  TCaptureSetting base;
  base.PixelFormat = 6;
  base.TargetWindow = 1;
  base.AudioOutFormat = 1;
  Form->SetFormFromSetting(base);

  TCaptureSetting p = base;
  p.AudioInFreq = 32000;
  p.AudioInQubit = 12;
  p.AudioInChannels = 6;
  p.AudioOutMP3Bitrate = 100;
  p.PixelFormat = 4;                               // list unchanged: stays 24bit
  p.TargetWindow = 7;                              // group unchanged
  p.AudioOutFormat = 3;                            // group unchanged
  p.HotKey = 13;                                   // no selection
  p.HotKeyMod = -1;                                // no selection
  p.CapturePriority = 7;                           // no selection
  p.AudioOutMP3Quality = 10;                       // no selection
  p.AudioInDeviceName = "SINE SOURCE AT 1000 HZ";  // letter case ignored
  Form->SetFormFromSetting(p);

  EXPECT_EQ(Form->ComboBox_HotKey->currentIndex(), -1);
  EXPECT_EQ(Form->ComboBox_HotKeyMod->currentIndex(), -1);
  TCaptureSetting s = Sentinel();
  Form->GetSettingFromForm(s);
  EXPECT_EQ(s.AudioInFreq, 44100);
  EXPECT_EQ(s.AudioInQubit, 16);
  EXPECT_EQ(s.AudioInChannels, 2);
  EXPECT_EQ(s.AudioOutMP3Bitrate, 128);
  EXPECT_EQ(s.PixelFormat, 6);
  EXPECT_EQ(s.TargetWindow, 1);
  EXPECT_EQ(s.AudioOutFormat, 1);
  EXPECT_EQ(s.HotKey, -7);
  EXPECT_EQ(s.HotKeyMod, -7);
  EXPECT_EQ(s.CapturePriority, 99);
  EXPECT_EQ(s.AudioOutMP3Quality, -7);
  EXPECT_EQ(s.AudioInDeviceName, "Sine source at 1000 Hz");
  EXPECT_EQ(s.AudioInDeviceNumber, 1);

  // A device that is gone keeps its name (Record then says it is missing).
  p.AudioInDeviceName = "Gone away";
  Form->SetFormFromSetting(p);
  Form->GetSettingFromForm(s);
  EXPECT_EQ(s.AudioInDeviceName, "Gone away");
  EXPECT_EQ(s.AudioInDeviceNumber, -1);
}

TEST_F(FormTest, SaveAppendsNewNamesAndOverwritesCaseInsensitiveMatches) {
  TypeProfileName("Alpha");
  Form->JvSpinEdit_AviFPS->setValue(10);
  QTest::mouseClick(Form->Button_Save, Qt::LeftButton);
  TypeProfileName("Beta");
  Form->JvSpinEdit_AviFPS->setValue(20);
  QTest::mouseClick(Form->Button_Save, Qt::LeftButton);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(BoxIndices(), (std::vector<int>{0, 1}));
  EXPECT_EQ(FileProfileNames(), (std::vector<std::string>{"Alpha", "Beta"}));

  // Typed in another letter case with no entry selected: Alpha is overwritten under the typed
  // name, the box keeps its old text.
  TypeProfileName("ALPHA");
  EXPECT_EQ(Form->ComboBox_Setting->currentIndex(), -1);
  Form->JvSpinEdit_AviFPS->setValue(7);
  QTest::mouseClick(Form->Button_Save, Qt::LeftButton);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(FileProfileNames(), (std::vector<std::string>{"ALPHA", "Beta"}));
  TCaptureSettingList list;
  LoadSettingList(list, SettingFileName);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].FPS, 7);
  EXPECT_EQ(list[1].FPS, 20);

  // A chosen entry is saved in place.
  Form->ComboBox_Setting->setCurrentIndex(1);
  Form->JvSpinEdit_AviFPS->setValue(25);
  QTest::mouseClick(Form->Button_Save, Qt::LeftButton);
  LoadSettingList(list, SettingFileName);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[1].FPS, 25);
}

TEST_F(FormTest, ProfilesLoadAtStartAndChoosingOneSetsTheControls) {
  TCaptureSettingList stored(2);
  stored[0].ProfileName = "Small";
  stored[0].AviWidth = 320;
  stored[1].ProfileName = "Large";
  stored[1].AviWidth = 1280;
  stored[1].FPS = 12;
  stored[1].HotKey = 3;
  SaveSettingList(stored, SettingFileName);
  ReopenForm();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Small", "Large"}));
  EXPECT_EQ(BoxIndices(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Form->ComboBox_Setting->currentIndex(), -1);
  EXPECT_EQ(Form->JvSpinEdit_AviWidth->value(), 512);  // nothing chosen yet

  Form->ComboBox_Setting->setCurrentIndex(1);
  emit Form->ComboBox_Setting->activated(1);
  EXPECT_EQ(Form->JvSpinEdit_AviWidth->value(), 1280);
  EXPECT_EQ(Form->JvSpinEdit_AviFPS->value(), 12);
  EXPECT_EQ(Form->ComboBox_HotKey->currentText(), "F4");
  EXPECT_TRUE(Form->JvFilenameEdit_Avi->FileName().isEmpty());
  EXPECT_TRUE(Form->JvFilenameEdit_AudioOut->FileName().isEmpty());
}

TEST_F(FormTest, DeleteMovesLaterProfilesForwardAndTheLastRemovesTheFile) {
  for (const char* name : {"One", "Two", "Three"}) {
    TypeProfileName(name);
    QTest::mouseClick(Form->Button_Save, Qt::LeftButton);
  }
  // Nothing selected: nothing happens.
  TypeProfileName("Nobody");
  QTest::mouseClick(Form->Button_Delete, Qt::LeftButton);
  EXPECT_EQ(FileProfileNames(), (std::vector<std::string>{"One", "Two", "Three"}));

  Form->ComboBox_Setting->setCurrentIndex(1);
  QTest::mouseClick(Form->Button_Delete, Qt::LeftButton);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"One", "Three"}));
  EXPECT_EQ(BoxIndices(), (std::vector<int>{0, 1}));
  EXPECT_EQ(FileProfileNames(), (std::vector<std::string>{"One", "Three"}));

  // The moved entry still selects its own profile.
  Form->ComboBox_Setting->setCurrentIndex(1);
  Form->JvSpinEdit_AviFPS->setValue(3);
  QTest::mouseClick(Form->Button_Save, Qt::LeftButton);
  TCaptureSettingList list;
  LoadSettingList(list, SettingFileName);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[1].ProfileName, "Three");
  EXPECT_EQ(list[1].FPS, 3);

  Form->ComboBox_Setting->setCurrentIndex(1);
  QTest::mouseClick(Form->Button_Delete, Qt::LeftButton);
  Form->ComboBox_Setting->setCurrentIndex(0);
  QTest::mouseClick(Form->Button_Delete, Qt::LeftButton);
  EXPECT_EQ(Form->ComboBox_Setting->count(), 0);
  EXPECT_FALSE(std::filesystem::exists(SettingFileName));
}

// Started colour windows; each prints its id once it is on the screen.
struct Windows {
  std::vector<std::unique_ptr<qc::test::ChildProcess>> Processes;
  std::vector<uint32_t> Ids;

  void Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {qc::test::BuiltProgram("colour_window")};
    argv.insert(argv.end(), args.begin(), args.end());
    Processes.push_back(
        std::make_unique<qc::test::ChildProcess>(argv, std::vector<std::string>{}, true));
    auto line = Processes.back()->ReadLine(std::chrono::seconds(10));
    Ids.push_back(line ? static_cast<uint32_t>(std::strtoul(line->c_str(), nullptr, 16)) : 0);
  }
};

TEST_F(FormTest, WindowListShowsVisibleWindowsByTitle) {
  Windows windows;
  windows.Start({"--title", "Zeta window"});
  windows.Start({"--title", "alpha window"});
  windows.Start({"--untitled"});
  windows.Start({"--title", "Hidden window", "--unmapped"});
  for (uint32_t id : windows.Ids) ASSERT_NE(id, 0U);

  Form->UpdateWindowList();
  std::vector<std::string> titles;
  QTreeWidget* list = Form->ListView_Target;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    titles.push_back(item->text(0).toStdString());
    const auto handle = item->data(0, kWindowHandleRole).value<quint32>();
    if (handle == windows.Ids[0] || handle == windows.Ids[1] || handle == windows.Ids[2]) {
      EXPECT_EQ(item->text(1), "colour_window") << titles.back();
    }
    if (handle == windows.Ids[0]) {
      EXPECT_EQ(titles.back(), "Zeta window");
    }
    if (handle == windows.Ids[2]) {
      EXPECT_EQ(titles.back(), "**取得できませんでした**");
    }
    EXPECT_NE(handle, windows.Ids[3]);
  }
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Hidden window"), 0);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "**取得できませんでした**"), 1);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Quillo Capture"), 0);  // not yet shown
  const auto alpha = std::find(titles.begin(), titles.end(), "alpha window");
  const auto zeta = std::find(titles.begin(), titles.end(), "Zeta window");
  ASSERT_NE(alpha, titles.end());
  ASSERT_NE(zeta, titles.end());
  EXPECT_LT(alpha, zeta);

  // Once shown, the window lists itself; choosing an entry gives its window to the setting.
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QTest::mouseClick(Form->Button_UpdateWindowList, Qt::LeftButton);
  const auto found = list->findItems("Quillo Capture", Qt::MatchExactly, 0);
  ASSERT_EQ(found.size(), 1);
  const auto zetaItems = list->findItems("Zeta window", Qt::MatchExactly, 0);
  ASSERT_EQ(zetaItems.size(), 1);
  zetaItems.first()->setSelected(true);
  Form->RadioButton_Source_SelectWindow->setChecked(true);
  TCaptureSetting s;
  Form->GetSettingFromForm(s);
  EXPECT_EQ(s.TargetWindow, 2);
  EXPECT_EQ(s.TargetWindowHandle, windows.Ids[0]);
  // A refill forgets the choice: the whole screen then.
  QTest::mouseClick(Form->Button_UpdateWindowList, Qt::LeftButton);
  Form->GetSettingFromForm(s);
  EXPECT_EQ(s.TargetWindowHandle, 0U);
}

// This display has no notification area: minimising keeps the window minimised and a status
// window stands in for the icon; double-clicking it brings the window back.
TEST_F(FormTest, WithoutATrayAStatusWindowStandsInForTheIcon) {
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Form->showMinimized();
  QWidget* status = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "StatusWindow" && w->isVisible()) status = w;
    }
    return status != nullptr;
  }));
  EXPECT_TRUE(Form->isMinimized());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(status->windowFlags() & Qt::WindowStaysOnTopHint);
  const auto* hint = status->findChild<QLabel*>("HintLabel");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "まったり");
  QTest::mouseDClick(status, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isMinimized() && !status->isVisible(); }));
}

// A Setting.ini that is no text is reported and left as it is; the window starts without profiles.
TEST_F(FormTest, SettingFileThatIsNoTextIsReportedAndLeftAlone) {
  const char raw[] =
      "\xFF\xFE[\0"
      "0\0]\0\r\0\n\0";
  const std::string bytes(raw, sizeof raw - 1);
  test::WriteFileBytes(SettingFileName, bytes);
  const size_t before = ReadLog().size();
  ReopenForm();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return ReadLog().find(
               "message: 設定ファイルを読み込めませんでした。\\n" + SettingFileName + ": ",
               before) != std::string::npos;
  })) << ReadLog();
  EXPECT_EQ(Form->ComboBox_Setting->count(), 0);
  Form.reset();
  EXPECT_EQ(test::ReadFileBytes(SettingFileName), bytes);
}

// The save dialog of a file name box refuses a name in a folder that does not exist and opens
// again; the box keeps its name.
TEST_F(FormTest, FileNameDialogsRefuseAFolderThatDoesNotExist) {
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  for (TFilenameEdit* box : {Form->JvFilenameEdit_Avi, Form->JvFilenameEdit_AudioOut}) {
    SCOPED_TRACE(box->objectName().toStdString());
    box->SetFileName(QString::fromStdString(Folder.File("kept.avi")));
    const std::string missing = Folder.File("no/such/name.avi");
    const size_t before = ReadLog().size();
    int opened = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      if (++opened == 1) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(missing));
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        dialog->reject();
      }
    });
    timer.start();
    box->Browse();
    timer.stop();
    EXPECT_EQ(opened, 2);
    EXPECT_NE(
        ReadLog().find("message: フォルダが存在しません。\\n" + Folder.File("no/such"), before),
        std::string::npos)
        << ReadLog();
    EXPECT_EQ(box->FileName().toStdString(), Folder.File("kept.avi"));
  }
}

TEST(CapacityHint, RoundsHalvesToEven) {
  struct Case {
    uint32_t Capacity;
    int32_t Fps;
    const char* Text;
  };
  const Case cases[] = {
      {1638, 30, "準備完了\r\n最低0分55秒録画可能"},  // 54.6 s
      {45, 30, "準備完了\r\n最低0分2秒録画可能"},     // 1.5 s rounds up to even 2
      {75, 30, "準備完了\r\n最低0分2秒録画可能"},     // 2.5 s rounds down to even 2
      {0, 30, "準備完了\r\n最低0分0秒録画可能"},
      {108000, 30, "準備完了\r\n最低60分0秒録画可能"},
      {119, 1, "準備完了\r\n最低1分59秒録画可能"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapacityHint(c.Capacity, c.Fps), c.Text) << c.Capacity << " / " << c.Fps;
  }
}

// Every tab fits the fixed window in both languages, no text cut off; each is saved as a picture
// for review (app_screenshots/tab_<language>_<n>.png in the build folder).
TEST_F(FormTest, TabsFitTheWindowInEachLanguageAndAreSavedAsPictures) {
  struct Case {
    const char* Language;  // QUILLO_LANG, as the program reads it at start
    const char* Record;
    std::vector<const char*> Tabs;
  };
  const Case cases[] = {
      {"ja", "録画", {"映像入力", "映像出力", "音声入出力", "オプション"}},
      {"en", "Record", {"Video input", "Video output", "Sound", "Options"}},
  };
  const char* env = std::getenv("QC_BUILD_DIR");
  const QString folder =
      QString::fromLocal8Bit(env != nullptr ? env : ".") + QStringLiteral("/app_screenshots");
  QDir().mkpath(folder);
  const std::string before =
      std::getenv("QUILLO_LANG") != nullptr ? std::getenv("QUILLO_LANG") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Language);
    ::setenv("QUILLO_LANG", c.Language, 1);
    ASSERT_TRUE(i18n::InstallTranslationsFromEnvironment());
    ReopenForm();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_EQ(Form->size(), QSize(572, 420));
    EXPECT_EQ(Form->Button_Record->text().toStdString(), c.Record);
    ASSERT_EQ(static_cast<size_t>(Form->PageControl_Main->count()), c.Tabs.size());
    for (int i = 0; i < Form->PageControl_Main->count(); ++i) {
      EXPECT_EQ(Form->PageControl_Main->tabText(i).toStdString(), c.Tabs[static_cast<size_t>(i)]);
      Form->PageControl_Main->setCurrentIndex(i);
      QWidget* tab = Form->PageControl_Main->widget(i);
      QApplication::processEvents();
      for (QWidget* child : Form->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->parentWidget() == nullptr) continue;
        const std::string what = child->objectName().toStdString() + " " +
                                 child->metaObject()->className() + " on tab " + std::to_string(i);
        if (tab->isAncestorOf(child)) {
          const QRect inTab(child->mapTo(tab, QPoint(0, 0)), child->size());
          EXPECT_TRUE(tab->rect().contains(inTab)) << what << " sticks out of its tab";
        }
        // Our own controls get at least the height they need (the list view scrolls).
        const bool control = child->objectName().startsWith("RadioButton_") ||
                             child->objectName().startsWith("CheckBox_") ||
                             child->objectName().startsWith("ComboBox_") ||
                             child->objectName().startsWith("JvSpinEdit_") ||
                             child->objectName().startsWith("Button_");
        if (control) {
          EXPECT_GE(child->height(), child->minimumSizeHint().height()) << what << " squeezed";
        }
        // A text narrower than it needs is cut off. A group box's own hint also asks for its
        // controls' widths, which a combo box may give up; its title must fit.
        if (qobject_cast<QLabel*>(child) != nullptr ||
            qobject_cast<QAbstractButton*>(child) != nullptr) {
          EXPECT_GE(child->width(), child->minimumSizeHint().width()) << what << " cut off";
        } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
          EXPECT_GE(group->width(), group->fontMetrics().horizontalAdvance(group->title()))
              << what << " cut off";
        }
      }
      const QString file =
          folder + QStringLiteral("/tab_%1_%2.png").arg(QString::fromLatin1(c.Language)).arg(i);
      EXPECT_TRUE(Form->grab().save(file)) << file.toStdString();
    }
  }
  // The other tests see the texts as written.
  ::setenv("QUILLO_LANG", before.c_str(), 1);
  i18n::InstallTranslations(i18n::TLanguage::Japanese);
  ReopenForm();
}

}  // namespace
}  // namespace qc::app
