#include "app/screen_bounds.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace qc::app {
namespace {

constexpr int kLeastBound = 2000;

QSize DesktopSize() {
  // All monitors together: a rectangle may span them.
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualSize() : QSize();
}

}  // namespace

int MaxBoxWidth() { return std::max(kLeastBound, DesktopSize().width()); }
int MaxBoxHeight() { return std::max(kLeastBound, DesktopSize().height()); }

}  // namespace qc::app
