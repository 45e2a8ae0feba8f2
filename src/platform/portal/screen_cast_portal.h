#pragma once
// The desktop portal's ScreenCast interface on the session bus: one session from CreateSession to
// the PipeWire remote. Internal to the portal source.

#include <cstdint>
#include <memory>
#include <string>

namespace qc::platform::portal {

// Source types and cursor modes as the portal numbers them.
constexpr uint32_t kSourceMonitor = 1;
constexpr uint32_t kSourceWindow = 2;
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kPersistUntilRevoked = 2;

struct TScreenCastRequest {
  uint32_t SourceTypes = kSourceMonitor;
  uint32_t CursorMode = kCursorHidden;
  std::string RestoreToken;  // empty: none
};

// The first stream Start handed out.
struct TScreenCastStream {
  uint32_t NodeId = 0;
  int32_t Width = 0;  // 0 when the portal did not say
  int32_t Height = 0;
  uint32_t SourceType = 0;
};

class TScreenCastPortal {
 public:
  // Connects to the session bus and reads what the portal offers. Throws std::runtime_error when
  // there is no session bus or no ScreenCast portal on it.
  TScreenCastPortal();
  // Closes the session (the stream ends with it).
  ~TScreenCastPortal();
  TScreenCastPortal(const TScreenCastPortal&) = delete;
  TScreenCastPortal& operator=(const TScreenCastPortal&) = delete;

  uint32_t Version() const;
  uint32_t AvailableSourceTypes() const;
  uint32_t AvailableCursorModes() const;

  // CreateSession, SelectSources and Start. The share dialog, if the system shows one, is
  // answered within Start. Throws std::runtime_error saying why when there is no stream
  // (refused, cancelled, or no answer within the wait).
  TScreenCastStream Start(const TScreenCastRequest& request);
  // The token Start returned for next time ("" when none).
  const std::string& NewRestoreToken() const;
  // A connection to the PipeWire daemon that shows only this session's streams. The caller owns
  // the descriptor. Throws std::runtime_error.
  int OpenPipeWireRemote();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// True when the session bus has a ScreenCast portal (asks the bus; a short wait at most).
bool ScreenCastPortalOffered();

}  // namespace qc::platform::portal
