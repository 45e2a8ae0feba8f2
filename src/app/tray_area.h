#pragma once
// Where the window goes while a recording waits or runs: the notification area's icon with its
// hint (tooltip) and balloon, or, on a desktop without a notification area, a small
// always-on-top status window that shows the same texts and cancels on a double-click.

#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QLabel;
class QWidget;

namespace qc::app {

class TStatusWindow;

class TTrayArea : public QObject {
  Q_OBJECT

 public:
  explicit TTrayArea(QObject* parent = nullptr);
  ~TTrayArea() override;

  // Main thread, all of them.
  void SetHint(const QString& text);
  QString Hint() const { return HintText; }
  // A line shown under the hint (elapsed time and file size while capturing); empty: none.
  void SetProgress(const QString& text);
  void SetBalloonText(const QString& text) { BalloonText = text; }
  QString Balloon() const { return BalloonText; }
  void ShowBalloon();

  // Shows the icon, or the status window when the desktop has no notification area now.
  void SetVisible(bool visible);
  bool Visible() const { return VisibleFlag; }
  // True when the icon (not the status window) stands for the program.
  bool UsesIcon() const { return UsingIcon; }
  // The icon's menu (キャプチャ開始, キャプチャ停止).
  QMenu* ContextMenu() const { return Menu.get(); }

 signals:
  void DoubleClicked();
  // The icon's menu entries: start and stop capture, on every desktop (on Wayland the hotkey
  // reaches us only while an X11 window has the focus).
  void StartRequested();
  void StopRequested();

 private:
  QSystemTrayIcon* Icon;
  std::unique_ptr<QMenu> Menu;
  std::unique_ptr<TStatusWindow> Status;
  QString HintText;
  QString ProgressText;
  QString BalloonText;
  bool VisibleFlag = false;
  bool UsingIcon = false;

  // The hint with the progress line, as the tooltip and the status window show it.
  QString Shown() const;
  // Puts Shown() on the tooltip and the status window; returns it.
  QString ShowHint();
};

}  // namespace qc::app
