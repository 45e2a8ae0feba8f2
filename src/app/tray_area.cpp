/*
 * Stands for the program while its window is away: a tray icon with its menu, or, when the desktop
 * has no tray, a TStatusWindow made on first need and kept for later. Shown joins the hint and
 * progress line, and ShowHint puts them on the tooltip and the status window. A balloon text is
 * stored first and put up only by ShowBalloon while visible. A double-click on either emits
 * DoubleClicked.
 */
#include "app/tray_area.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include "app/app_log.h"
#include "app/app_text.h"

namespace qc::app {

// The stand-in for the notification area: the hint, the last balloon, a double-click cancels.
class TStatusWindow : public QWidget {
 public:
  // Parentless, so it is a top-level window; Owner is the TTrayArea that holds it through Status
  // and outlives it.
  explicit TStatusWindow(TTrayArea* owner)
      : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint),
        Owner(owner),
        HintLabel(new QLabel(this)),
        BalloonLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("StatusWindow"));
    setWindowTitle(QStringLiteral("Quillo Capture"));
    setWindowIcon(QIcon(QStringLiteral(":/quillo_capture.png")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HintLabel);
    layout->addWidget(BalloonLabel);
    HintLabel->setObjectName(QStringLiteral("HintLabel"));
    BalloonLabel->setObjectName(QStringLiteral("BalloonLabel"));
    BalloonLabel->setStyleSheet(QStringLiteral("color: palette(dark)"));
    setToolTip(Tr("Window", "ダブルクリックでキャンセル"));
    setMinimumWidth(200);
  }

  void SetHint(const QString& text) {
    HintLabel->setText(text);
    adjustSize();
  }
  void SetBalloon(const QString& text) {
    BalloonLabel->setText(text);
    adjustSize();
  }

  void PlaceInCorner() {
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Sits 16 pixels from the right and 48 from the bottom of the area panels leave free. For a
      // 1920×1040 area at 0,0 and a 220×80 window, x is 1919−220−16 = 1683 and y is 1039−80−48 =
      // 911.
      move(area.right() - width() - 16, area.bottom() - height() - 48);
    }
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    event->accept();
    emit Owner->DoubleClicked();
  }

 private:
  TTrayArea* Owner;
  QLabel* HintLabel;
  QLabel* BalloonLabel;
};

TTrayArea::TTrayArea(QObject* parent)
    : QObject(parent), Icon(new QSystemTrayIcon(this)), Menu(new QMenu) {
  Menu->setObjectName(QStringLiteral("TrayMenu"));
  QAction* start = Menu->addAction(Tr("Window", "キャプチャ開始"));
  start->setObjectName(QStringLiteral("TrayMenu_Start"));
  QAction* stop = Menu->addAction(Tr("Window", "キャプチャ停止"));
  stop->setObjectName(QStringLiteral("TrayMenu_Stop"));
  connect(start, &QAction::triggered, this, &TTrayArea::StartRequested);
  connect(stop, &QAction::triggered, this, &TTrayArea::StopRequested);
  Icon->setContextMenu(Menu.get());
  Icon->setIcon(QIcon(QStringLiteral(":/quillo_capture.png")));
  Icon->setToolTip(QStringLiteral("Quillo Capture"));
  HintText = QStringLiteral("Quillo Capture");
  connect(Icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // Single and context clicks are not forwarded; the menu comes from setContextMenu.
    if (why == QSystemTrayIcon::DoubleClick) emit DoubleClicked();
  });
}

TTrayArea::~TTrayArea() = default;

QString TTrayArea::Shown() const {
  // The texts carry CR LF line breaks; Qt breaks lines at LF alone.
  QString shown = HintText;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!ProgressText.isEmpty()) shown += QStringLiteral("\n") + ProgressText;
  return shown;
}

QString TTrayArea::ShowHint() {
  const QString shown = Shown();
  Icon->setToolTip(shown);
  if (Status) Status->SetHint(shown);
  return shown;
}

void TTrayArea::SetHint(const QString& text) {
  HintText = text;
  ShowHint();
  LogEvent("hint", text.toStdString());
}

void TTrayArea::SetProgress(const QString& text) {
  // An unchanged progress line neither touches the tooltip nor writes a log entry.
  if (text == ProgressText) return;
  ProgressText = text;
  LogEvent("tooltip", ShowHint().toStdString());
}

void TTrayArea::ShowBalloon() {
  LogEvent("balloon", BalloonText.toStdString());
  // Logged even while hidden, but only shown while visible.
  if (!VisibleFlag) return;
  QString shown = BalloonText;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (UsingIcon) {
    Icon->showMessage(QStringLiteral("Quillo Capture"), shown, QSystemTrayIcon::Information, 3000);
  } else if (Status) {
    Status->SetBalloon(shown);
  }
}

void TTrayArea::SetVisible(bool visible) {
  if (visible == VisibleFlag) return;
  VisibleFlag = visible;
  if (!visible) {
    Icon->hide();
    if (Status) Status->hide();
    UsingIcon = false;
    return;
  }
  // Asked at each showing, so a tray that appeared or vanished since the last one is followed.
  UsingIcon = QSystemTrayIcon::isSystemTrayAvailable();
  if (UsingIcon) {
    Icon->show();
    return;
  }
  if (!Status) Status = std::make_unique<TStatusWindow>(this);
  Status->SetHint(Shown());
  // Clears the balloon left from an earlier showing.
  Status->SetBalloon(QString());
  Status->PlaceInCorner();
  Status->show();
  LogEvent("status-window", "shown");
}

}  // namespace qc::app
