#pragma once
// The mouse pointer on the X display, through the XFixes extension: the image is fetched again
// only when the server reports a change of cursor; the position is asked for on every call.

#include <memory>

#include "platform/pointer_source.h"
#include "platform/x11/display.h"
#include "platform/x11/x11_types.h"

namespace qc::platform {

class TX11PointerSource : public TPointerSource {
 public:
  // The pointer over the primary monitor as it is now (window kNoWindow, the screen source's
  // area), or over part of window (the window source's area, followed when the window moves;
  // the pointer counts only while it is over that part and no other window covers it there).
  // Works on display's connection, so that its position questions travel with the grabs; it
  // takes the cursor notices of that connection, so one pointer source per display at a time.
  // Throws EX11Error when the server has no XFixes. The display must outlive the source.
  explicit TX11PointerSource(const TDisplay& display, TWindowHandle window = kNoWindow,
                             TWindowPart part = TWindowPart::wpWhole);
  ~TX11PointerSource() override;
  TX11PointerSource(const TX11PointerSource&) = delete;
  TX11PointerSource& operator=(const TX11PointerSource&) = delete;

  std::optional<TPointerPlacement> Locate() override;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> P;
};

}  // namespace qc::platform
