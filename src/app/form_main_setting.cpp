// The main window as a setting editor: controls <-> TCaptureSetting, and the profile box.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

#include "app/file_name_edit.h"
#include "app/form_main.h"
#include "app/window_list.h"
#include "audio/dx_audio_in.h"
#include "capture/capture_engine.h"
#include "core/profile_store.h"

namespace qc::app {

namespace {

// Converts a UTF-8 std::string from a profile into the text the controls take.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The position of a list, or keeps *field when the list shows no selection.
template <typename T>
void ReadPosition(const QComboBox* box, T& field) {
  // The list's position itself is stored, cast to the field's type, so a profile keeps which entry
  // was chosen, not its text.
  if (box->currentIndex() >= 0) field = static_cast<T>(box->currentIndex());
}

// The selected text of a list read as a decimal integer; kept when nothing is selected or the
// text is no number.
void ReadNumber(const QComboBox* box, int32_t& field) {
  if (box->currentIndex() < 0) return;
  bool ok = false;
  const int value = box->currentText().toInt(&ok);
  if (ok) field = value;
}

// A position stored in a profile; one outside the list leaves the list without a selection.
void SetPosition(QComboBox* box, int64_t position) {
  // For example, a stored position of 5 in a three-entry list selects nothing; GetSettingFromForm
  // then keeps the setting's own value for that field through ReadPosition.
  box->setCurrentIndex(position >= 0 && position < box->count() ? static_cast<int>(position) : -1);
}

// Selects the entry reading value, else the entry reading fallback.
void SelectNumber(QComboBox* box, int32_t value, const char* fallback) {
  int i = box->findText(QString::number(value), Qt::MatchExactly);
  if (i < 0) i = box->findText(QString::fromLatin1(fallback), Qt::MatchExactly);
  // If neither text is listed the index is -1, which leaves the list without a selection. For
  // example, 22050 in a list without it selects the "44100" entry instead.
  box->setCurrentIndex(i);
}

// A button's id is taken as the field's value, so each button must be registered with the id of
// the value it stands for; checkedId() is -1 when no button is checked, and the field is then
// kept.
template <typename T>
void ReadRadio(const QButtonGroup* group, T& field) {
  if (group->checkedId() >= 0) field = static_cast<T>(group->checkedId());
}

// A value with no matching button checks nothing and leaves the group as it was.
void CheckRadio(QButtonGroup* group, int value) {
  if (QAbstractButton* button = group->button(value)) button->setChecked(true);
}

}  // namespace

// Only fields whose controls show a selection are overwritten, so the result depends on what s
// holds on entry: Record passes a fresh setting, Save the stored profile.
void TForm_Main::GetSettingFromForm(TCaptureSetting& s) {
  ReadRadio(SourceGroup, s.TargetWindow);
  // The handle follows the chosen source: 0 for the desktop, the foreground window at the moment
  // of reading, or the first selected row of the window list. With no source checked, the handle
  // is kept.
  if (SourceGroup->checkedId() == twDesktop) {
    s.TargetWindowHandle = 0;
  } else if (SourceGroup->checkedId() == twActiveWindow) {
    s.TargetWindowHandle = ForegroundWindowHandle();
  } else if (SourceGroup->checkedId() == twChosenWindow) {
    const QList<QTreeWidgetItem*> chosen = ListView_Target->selectedItems();
    // With no row selected the handle is 0.
    s.TargetWindowHandle =
        chosen.isEmpty() ? 0 : chosen.first()->data(0, kWindowHandleRole).value<quint32>();
  }
  ReadRadio(CaptureAreaGroup, s.CaptureAreaType);
  ReadRadio(CapturePointGroup, s.SourceTransferAreaType);
  ReadRadio(DestPointGroup, s.DestTransferAreaType);
  // The colour list's position indexes kPixelFormatValues; a position outside that table keeps
  // PixelFormat.
  if (ComboBox_AviColor->currentIndex() >= 0 &&
      ComboBox_AviColor->currentIndex() < static_cast<int>(std::size(kPixelFormatValues))) {
    s.PixelFormat = kPixelFormatValues[ComboBox_AviColor->currentIndex()];
  }
  s.SourceX = JvSpinEdit_SourceX->value();
  s.SourceY = JvSpinEdit_SourceY->value();
  s.SourceWidth = JvSpinEdit_SourceWidth->value();
  s.SourceHeight = JvSpinEdit_SourceHeight->value();
  s.DestX = JvSpinEdit_DestX->value();
  s.DestY = JvSpinEdit_DestY->value();
  s.DestWidth = JvSpinEdit_DestWidth->value();
  s.DestHeight = JvSpinEdit_DestHeight->value();
  s.AviWidth = JvSpinEdit_AviWidth->value();
  s.AviHeight = JvSpinEdit_AviHeight->value();
  s.FPS = JvSpinEdit_AviFPS->value();
  s.StowholdSize = JvSpinEdit_Stowhold_Size->value();
  s.MirrorVert = CheckBox_MirrorVert->isChecked();
  s.MirrorHorz = CheckBox_MirrorHorz->isChecked();
  s.AudioEnabled = CheckBox_Audio_Enabled->isChecked();
  s.AudioInAvi = CheckBox_Audio_InAvi->isChecked();
  s.StowholdEnabled = CheckBox_Stowhold_Enabled->isChecked();
  s.DesktopTrimingEnabled = CheckBox_DesktopTriming_Enabled->isChecked();
  s.DrawCursor = CheckBox_DrawCursor->isChecked();
  // Unlike the other lists, no selection (-1) is clamped to the first backend instead of keeping
  // the old value.
  s.CaptureBackend = static_cast<uint8_t>(std::max(0, ComboBox_CaptureBackend->currentIndex()));
  // The name is whatever the profile box shows, including typed text that no saved entry has.
  s.ProfileName = ComboBox_Setting->currentText().toStdString();
  s.AviFileName = JvFilenameEdit_Avi->FileName().toStdString();
  s.AudioOutFileName = JvFilenameEdit_AudioOut->FileName().toStdString();
  // With no device selected, the name that SetFormFromSetting remembered in "NotListed" is used,
  // and the device number below is -1.
  s.AudioInDeviceName = ComboBox_Audio_Device->currentIndex() >= 0
                            ? ComboBox_Audio_Device->currentText().toStdString()
                            : ComboBox_Audio_Device->property("NotListed").toString().toStdString();
  s.AudioInDeviceNumber = ComboBox_Audio_Device->currentIndex();
  ReadNumber(ComboBox_Audio_InSample, s.AudioInFreq);
  ReadNumber(ComboBox_Audio_InQubit, s.AudioInQubit);
  ReadNumber(ComboBox_Audio_InChannels, s.AudioInChannels);
  ReadNumber(ComboBox_Audio_MP3Out_Bitrate, s.AudioOutMP3Bitrate);
  ReadPosition(ComboBox_Audio_MP3Out_Quality, s.AudioOutMP3Quality);
  ReadPosition(ComboBox_HotKeyMod, s.HotKeyMod);
  ReadPosition(ComboBox_HotKey, s.HotKey);
  ReadPosition(ComboBox_CapturePriority, s.CapturePriority);
  ReadPosition(ComboBox_EncodePriority, s.EncodePriority);
  ReadRadio(AudioOutGroup, s.AudioOutFormat);
}

// Radio groups and lists given a value they do not hold keep their previous state or show no
// selection. QSpinBox::setValue clamps to the box's range, so an out-of-range stored number comes
// back changed on the next read.
void TForm_Main::SetFormFromSetting(const TCaptureSetting& p) {
  CheckRadio(SourceGroup, p.TargetWindow);
  CheckRadio(CaptureAreaGroup, p.CaptureAreaType);
  CheckRadio(CapturePointGroup, p.SourceTransferAreaType);
  CheckRadio(DestPointGroup, p.DestTransferAreaType);
  JvSpinEdit_SourceX->setValue(p.SourceX);
  JvSpinEdit_SourceY->setValue(p.SourceY);
  JvSpinEdit_SourceWidth->setValue(p.SourceWidth);
  JvSpinEdit_SourceHeight->setValue(p.SourceHeight);
  JvSpinEdit_DestX->setValue(p.DestX);
  JvSpinEdit_DestY->setValue(p.DestY);
  JvSpinEdit_DestWidth->setValue(p.DestWidth);
  JvSpinEdit_DestHeight->setValue(p.DestHeight);
  JvSpinEdit_AviWidth->setValue(p.AviWidth);
  JvSpinEdit_AviHeight->setValue(p.AviHeight);
  JvSpinEdit_AviFPS->setValue(p.FPS);
  CheckBox_MirrorVert->setChecked(p.MirrorVert);
  CheckBox_MirrorHorz->setChecked(p.MirrorHorz);
  SetPosition(ComboBox_HotKeyMod, p.HotKeyMod);
  SetPosition(ComboBox_HotKey, p.HotKey);
  JvFilenameEdit_Avi->SetFileName(Q(p.AviFileName));
  CheckBox_Audio_Enabled->setChecked(p.AudioEnabled);
  CheckBox_Audio_InAvi->setChecked(p.AudioInAvi);
  // MatchFixedString matches without regard to case; the fallback to FindCaptureDevice only runs
  // for a non-empty name.
  int device = ComboBox_Audio_Device->findText(Q(p.AudioInDeviceName), Qt::MatchFixedString);
  if (device < 0 && !p.AudioInDeviceName.empty()) {
    std::vector<std::string> names;
    for (int i = 0; i < ComboBox_Audio_Device->count(); ++i)
      names.push_back(ComboBox_Audio_Device->itemText(i).toStdString());
    device = FindCaptureDevice(names, p.AudioInDeviceName,
                               -1);  // the name with or without the default's mark
  }
  ComboBox_Audio_Device->setCurrentIndex(device);
  // A device that is not listed any more stays named, so that Record can say so.
  ComboBox_Audio_Device->setProperty("NotListed", device < 0 ? Q(p.AudioInDeviceName) : QString());
  SelectNumber(ComboBox_Audio_InSample, p.AudioInFreq, "44100");
  SelectNumber(ComboBox_Audio_InQubit, p.AudioInQubit, "16");
  SelectNumber(ComboBox_Audio_InChannels, p.AudioInChannels, "2");
  SelectNumber(ComboBox_Audio_MP3Out_Bitrate, p.AudioOutMP3Bitrate, "128");
  SetPosition(ComboBox_Audio_MP3Out_Quality, p.AudioOutMP3Quality);
  JvFilenameEdit_AudioOut->SetFileName(Q(p.AudioOutFileName));
  SetPosition(ComboBox_CapturePriority, p.CapturePriority);
  SetPosition(ComboBox_EncodePriority, p.EncodePriority);
  CheckBox_Stowhold_Enabled->setChecked(p.StowholdEnabled);
  JvSpinEdit_Stowhold_Size->setValue(p.StowholdSize);
  CheckBox_DesktopTriming_Enabled->setChecked(p.DesktopTrimingEnabled);
  CheckBox_DrawCursor->setChecked(p.DrawCursor);
  SetPosition(ComboBox_CaptureBackend, p.CaptureBackend);
  CheckRadio(AudioOutGroup, p.AudioOutFormat);
  // A pixel format matching none of the first three table entries leaves the colour list as it
  // was.
  for (int i = 0; i < 3; ++i) {
    if (kPixelFormatValues[i] == p.PixelFormat) ComboBox_AviColor->setCurrentIndex(i);
  }
}

void TForm_Main::ComboBox_SettingSelect() {
  const int entry = ComboBox_Setting->currentIndex();
  if (entry < 0) return;
  const TCaptureSettingList& list = SettingList;
  // Each entry's item data holds its index into SettingList, not its position in the box; an index
  // outside the list loads nothing.
  const int index = ComboBox_Setting->itemData(entry).toInt();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
  SetFormFromSetting(list[static_cast<size_t>(index)]);
}

// Typing in the profile box leaves no entry selected, as with the system's combo boxes: Save
// then looks the name up.
void TForm_Main::ProfileTextEdited(const QString& text) {
  // Only the first keystroke after choosing an entry acts; once the index is -1, further typing
  // passes through unchanged.
  if (ComboBox_Setting->currentIndex() < 0) return;
  QLineEdit* edit = ComboBox_Setting->lineEdit();
  const int cursor = edit->cursorPosition();
  // With signals blocked, the change of index reaches no handler. Clearing the index may also
  // clear the edit text, so the typed text and the cursor are put back.
  const QSignalBlocker block(ComboBox_Setting);
  ComboBox_Setting->setCurrentIndex(-1);
  ComboBox_Setting->setEditText(text);
  edit->setCursorPosition(cursor);
}

void TForm_Main::Button_SaveClick() {
  TCaptureSettingList& list = SettingList;
  const QString name = ComboBox_Setting->currentText();
  int entry = ComboBox_Setting->currentIndex();
  // A typed name matching a saved entry, without regard to case, overwrites that entry.
  if (entry < 0) entry = ComboBox_Setting->findText(name, Qt::MatchFixedString);
  // A new name appends a default profile and an entry whose data is its index. For example, with
  // two profiles, "game" becomes list index 2. The blocker keeps the new selection from loading
  // the still-empty profile into the form.
  if (entry < 0) {
    list.emplace_back();
    const QSignalBlocker block(ComboBox_Setting);
    ComboBox_Setting->addItem(name, static_cast<int>(list.size() - 1));
    entry = ComboBox_Setting->count() - 1;
    ComboBox_Setting->setCurrentIndex(entry);
  }
  const int index = ComboBox_Setting->itemData(entry).toInt();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
  TCaptureSetting& profile = list[static_cast<size_t>(index)];
  // Fields without a selection in the form keep the profile's own values, the defaults for a new
  // one.
  GetSettingFromForm(profile);
  profile.ProfileName = name.toStdString();
  SaveSettingList(list);
}

void TForm_Main::Button_DeleteClick() {
  const int selected = ComboBox_Setting->currentIndex();
  if (selected < 0) return;
  TCaptureSettingList& list = SettingList;
  const QSignalBlocker block(ComboBox_Setting);
  if (ComboBox_Setting->count() > 1) {
    // Each later profile moves down one slot over the deleted one, and its entry's data follows.
    // For example, with data 0,1,2 and entry 1 deleted, list[1] becomes list[2] and entry 2's data
    // becomes 1. After removal and pop_back, the list is [p0, p2] and the data is 0,1.
    for (int entry = selected + 1; entry < ComboBox_Setting->count(); ++entry) {
      const int index = ComboBox_Setting->itemData(entry).toInt();
      if (index >= 1 && static_cast<size_t>(index) < list.size()) {
        list[static_cast<size_t>(index) - 1] = list[static_cast<size_t>(index)];
      }
      ComboBox_Setting->setItemData(entry, index - 1);
    }
    ComboBox_Setting->removeItem(selected);
    if (!list.empty()) list.pop_back();
    // No entry is left selected, so Save afterwards looks up the typed name.
    ComboBox_Setting->setCurrentIndex(-1);
  } else {
    // Deleting the only entry empties both the box and the list outright.
    ComboBox_Setting->clear();
    list.clear();
  }
  SaveSettingList(list);
}

}  // namespace qc::app
