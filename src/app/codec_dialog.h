#pragma once
// The codec dialog asked for whenever an AVI file is opened: the codecs this build can write,
// "Full frames (uncompressed)" or this run's last choice (codec and quality) preselected, with
// quality, and the key frame interval and data rate of the recording being prepared.

#include <QString>

#include <optional>

#include "video/codec_chooser.h"

class QWidget;

namespace qc::app {

class TCodecDialog : public ICodecChooser {
 public:
  // parent: the window the dialog is modal to.
  explicit TCodecDialog(QWidget* parent) : Parent(parent) {}

  // Main thread. The person's choice, or nullopt when they cancelled.
  std::optional<TCodecOptions> ChooseCodec(const TCodecOptions& initial,
                                           uintptr_t ownerWindow) override;

 private:
  QWidget* Parent;
  std::optional<TCodecOptions> LastChoice;  // this run's last accepted choice
};

}  // namespace qc::app
