#pragma once
// TWaveOut: the sink that writes its source's sound into a RIFF/WAVE file, as PCM behind a
// 44-byte header or as IMA ADPCM (DVI) behind a 60-byte header, rewriting the file or
// appending to an existing one. The header's sizes are filled in when the run finishes, and
// also when a run fails part-way (a full disk keeps what was written, with a valid header).

#include <cstdint>
#include <vector>

#include "audio/au_classes.h"
#include "audio/wave_append_scan.h"

namespace qc {

class TWaveOut : public TAuFileOut {
 public:
  TWaveOut();
  ~TWaveOut() override;

  // Main thread. Stored only while not running, and only wtPCM or wtDVIADPCM.
  void SetWavType(TWavType value);
  TWavType WavType() const { return WavTypeValue; }
  // Main thread. Stored only while not running, and only a non-zero multiple of 4.
  // Used by wtDVIADPCM alone.
  void SetBlockSize(uint16_t value);
  uint16_t BlockSize() const { return BlockSizeValue; }
  // Stores the mode as given (this sink can append).
  void SetFileMode(TFileOutputMode mode) override;

 protected:
  void PrepareOutput() override;
  bool OutputStep(bool abort) override;
  void FinishOutput() override;
  void ReleaseAfterFailure() noexcept override;

 private:
  [[noreturn]] void RefuseRun(const char* message);
  // Reads the existing file's header into the Old* fields.
  void ScanExistingHeader();
  void WritePcmHeader();
  void WriteAdpcmHeader();
  // Writes the real sizes into the header (from the stream's length).
  void PatchHeader();
  bool AdpcmStep();
  void EncodeAdpcmBlock(const int16_t* in, uint8_t* out);

  bool InputDone = false;
  int64_t RunFrames = 0;  // frames this run took from its source (ADPCM)
  TWavType WavTypeValue = wtPCM;
  int16_t Predictor[2] = {0, 0};
  uint8_t StepIndex[2] = {0, 0};
  uint32_t OldRate = 0;
  uint16_t OldChannels = 0;
  uint16_t OldBits = 0;
  uint32_t OldFactSamples = 0;
  int32_t FactPos = 0;
  uint32_t OldDataSize = 0;
  int32_t DataSizePos = 0;
  TWavType OldType = wtUnsupported;
  int32_t HeaderBytes = 0;
  uint16_t BlockSizeValue = 512;

  uint16_t OldBlockSize = 0;  // block align of the existing file
  int32_t RiffSizePos = 4;    // where the RIFF size sits (after any junk before "RIFF")
  bool Appending = false;     // this run continues an existing file
  bool HeaderReady = false;   // this run's header is in place; sizes may be patched
  uint16_t RunChannels = 0;   // format of this run's data
  uint16_t RunBlockAlign = 0;
  std::vector<int16_t> AdpcmIn;
  std::vector<uint8_t> AdpcmOut;
};

}  // namespace qc
