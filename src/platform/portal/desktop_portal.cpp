// The desktop portal's ScreenCast and GlobalShortcuts interfaces through sd-bus: a plain C
// library that needs neither a main loop nor Qt (quillo-cli has neither), passes descriptors, and
// lets us wait for each Response ourselves with a bound.

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/portal/global_shortcut.h"
#include "platform/portal/screen_cast_portal.h"

namespace qc::platform::portal {
namespace {

// Bus name and object path of the portal service; the interface names choose ScreenCast or
// GlobalShortcuts on that one object.
constexpr const char* kDesktop = "org.freedesktop.portal.Desktop";
constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
// sd-bus takes timeouts in microseconds. This is 30 s for each method call's reply, separate from
// the wait for a Response signal.
constexpr uint64_t kCallTimeoutUs = 30'000'000;
// Start may show the share dialog and wait for the user; five minutes, then we give up rather
// than wait for ever.
constexpr std::chrono::seconds kDialogWait{300};
// How long Request waits for the Response to CreateSession and SelectSources.
constexpr std::chrono::seconds kRequestWait{30};

// With these deleters, unique_ptr releases each sd-bus reference on every exit path, including the
// exceptions thrown by Check; the bus is flushed before it is closed.
struct TBusUnref {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct TMessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct TSlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using TBus = std::unique_ptr<sd_bus, TBusUnref>;
using TMessage = std::unique_ptr<sd_bus_message, TMessageUnref>;
using TSlot = std::unique_ptr<sd_bus_slot, TSlotUnref>;

struct TError {
  sd_bus_error Value = SD_BUS_ERROR_NULL;
  ~TError() { sd_bus_error_free(&Value); }
  // Prefers the error's message, then its name, then the errno text of r, which sd-bus returns
  // negated.
  std::string Text(int r) const {
    if (Value.message) return Value.message;
    if (Value.name) return Value.name;
    return std::strerror(r < 0 ? -r : r);
  }
};

// How messages name the portal an interface belongs to.
std::string Who(const char* interface) {
  // Only kScreenCast gets the screen-cast prefix; every other interface is reported as the
  // global-shortcuts portal.
  return std::strcmp(interface, kScreenCast) == 0 ? "screen-cast portal: "
                                                  : "global-shortcuts portal: ";
}

// sd-bus reports failure as a negative errno; this turns it into an exception naming what failed.
void Check(int r, const char* what) {
  if (r < 0)
    throw std::runtime_error(std::string("screen-cast portal: ") + what + ": " + std::strerror(-r));
}

TBus OpenSessionBus() {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) throw std::runtime_error(std::string("no D-Bus session bus: ") + std::strerror(-r));
  return TBus(bus);
}

uint32_t ReadUintProperty(sd_bus* bus, const char* name, const char* interface = kScreenCast) {
  TError error;
  uint32_t value = 0;
  // Reading a property is how the portal's presence is probed: a missing service or a missing
  // interface both fail here and throw.
  const int r = sd_bus_get_property_trivial(bus, kDesktop, kDesktopPath, interface, name,
                                            &error.Value, 'u', &value);
  if (r < 0) {
    throw std::runtime_error(std::string("no ") +
                             (interface == kScreenCast ? "screen-cast" : "global-shortcuts") +
                             " portal on the session bus: " + error.Text(r));
  }
  return value;
}

// One "a{sv}" result: calls onEntry(key) with the message positioned at the variant; onEntry
// returns false when it did not read the variant (then it is skipped).
template <typename OnEntry>
void ReadDict(sd_bus_message* m, OnEntry onEntry) {
  Check(sd_bus_message_enter_container(m, 'a', "{sv}"), "bad answer");
  int r;
  // Entries are entered until enter_container returns 0 at the array's end; a negative return is
  // thrown after the loop.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    Check(sd_bus_message_read(m, "s", &key), "bad answer");
    // Each entry's variant must be consumed before exit_container, so unread variants are skipped.
    if (!onEntry(std::string(key))) Check(sd_bus_message_skip(m, "v"), "bad answer");
    Check(sd_bus_message_exit_container(m), "bad answer");
  }
  Check(r, "bad answer");
  Check(sd_bus_message_exit_container(m), "bad answer");
}

// The variant's contents when they are of type, else false (left for the caller to skip).
bool VariantIs(sd_bus_message* m, const char* type) {
  char t = 0;
  const char* contents = nullptr;
  // Peeks without consuming, so the message stays at the variant for the caller to read or skip.
  return sd_bus_message_peek_type(m, &t, &contents) > 0 && t == 'v' && contents &&
         std::strcmp(contents, type) == 0;
}

bool ReadVariantString(sd_bus_message* m, std::string& out) {
  // Accepts a string or an object path; contents carries which one, so a single read serves both.
  if (!VariantIs(m, "s") && !VariantIs(m, "o")) return false;
  char t = 0;
  const char* contents = nullptr;
  sd_bus_message_peek_type(m, &t, &contents);
  const char* s = nullptr;
  Check(sd_bus_message_read(m, "v", contents, &s), "bad answer");
  out = s ? s : "";
  return true;
}

}  // namespace

// Our side of the portal on one bus connection: request tokens, and calls answered through a
// Request object's Response signal.
struct TPortalBus {
  TBus Bus;
  // Request paths are built from the unique name without its leading ':' and with '.' as '_':
  // ":1.42" becomes "1_42".
  std::string SenderPart;  // our unique name as request paths spell it
  unsigned Counter = 0;
  // A random prefix plus Counter, so tokens differ between runs and between requests on one
  // connection.
  std::string TokenBase;

  TPortalBus() : Bus(OpenSessionBus()) {
    const char* unique = nullptr;
    Check(sd_bus_get_unique_name(Bus.get(), &unique), "no name on the session bus");
    for (const char* c = unique + (unique[0] == ':' ? 1 : 0); *c; ++c)
      SenderPart += *c == '.' ? '_' : *c;
    std::random_device rd;
    TokenBase = "quillo" + std::to_string(rd() % 1000000u) + "_";
  }

  // One Request's answer.
  struct TResponse {
    bool Arrived = false;
    uint32_t Code = 2;
    TMessage Message;  // positioned at the results
  };

  std::string NewToken() { return TokenBase + std::to_string(++Counter); }

  static int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* response = static_cast<TResponse*>(userdata);
    // Only the first Response is kept; later ones leave the stored answer unchanged.
    if (response->Arrived) return 0;
    uint32_t code = 2;
    // A signal whose code cannot be read is ignored, so the wait goes on until a readable one
    // arrives or time runs out.
    if (sd_bus_message_read(m, "u", &code) < 0) return 0;
    response->Code = code;
    // A reference is kept. After the code has been read, the message stands at the results
    // dictionary that callers pass to ReadDict.
    response->Message = TMessage(sd_bus_message_ref(m));
    response->Arrived = true;
    return 0;
  }

  // Calls interface.method (arguments appended by fill), whose answer comes as a Request's
  // Response signal on the path made from handleToken. Subscribes first: the answer may overtake
  // the reply.
  template <typename Fill>
  TResponse Request(const char* interface, const char* method, const std::string& handleToken,
                    Fill fill, std::chrono::seconds wait) {
    TResponse response;
    const std::string path =
        std::string(kDesktopPath) + "/request/" + SenderPart + "/" + handleToken;
    sd_bus_slot* raw = nullptr;
    Check(sd_bus_match_signal(Bus.get(), &raw, nullptr, path.c_str(),
                              "org.freedesktop.portal.Request", "Response", OnResponse, &response),
          "cannot subscribe");
    // The slots hold the subscriptions, and both end when Request returns or throws. That matters
    // because they point at the local response.
    TSlot slot(raw);
    TSlot otherSlot;

    sd_bus_message* callRaw = nullptr;
    Check(sd_bus_message_new_method_call(Bus.get(), &callRaw, kDesktop, kDesktopPath, interface,
                                         method),
          "cannot call");
    TMessage call(callRaw);
    fill(call.get());
    TError error;
    sd_bus_message* replyRaw = nullptr;
    // sd_bus_call blocks until the reply, which carries the request handle and not the Response.
    // Signals that arrive meanwhile are queued, and sd_bus_process dispatches them below.
    const int r = sd_bus_call(Bus.get(), call.get(), kCallTimeoutUs, &error.Value, &replyRaw);
    if (r < 0) throw std::runtime_error(Who(interface) + method + " failed: " + error.Text(r));
    TMessage reply(replyRaw);
    const char* handle = nullptr;
    Check(sd_bus_message_read(reply.get(), "o", &handle), "bad answer");
    if (handle && path != handle) {
      // A portal older than the predicted path: listen where it says (a race it cannot avoid).
      raw = nullptr;
      Check(sd_bus_match_signal(Bus.get(), &raw, nullptr, handle, "org.freedesktop.portal.Request",
                                "Response", OnResponse, &response),
            "cannot subscribe");
      otherSlot.reset(raw);
    }
    // The deadline is fixed once, so time spent dispatching counts against wait.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!response.Arrived) {
      // Messages are dispatched until none is pending (a return of 0). Then sd_bus_wait sleeps
      // only for what remains of the deadline.
      const int p = sd_bus_process(Bus.get(), nullptr);
      Check(p, "the session bus failed");
      if (p > 0) continue;
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::seconds(0)) {
        throw std::runtime_error(Who(interface) + "no answer to " + method + " within " +
                                 std::to_string(wait.count()) + " s");
      }
      Check(sd_bus_wait(Bus.get(),
                        static_cast<uint64_t>(
                            std::chrono::duration_cast<std::chrono::microseconds>(left).count())),
            "the session bus failed");
    }
    // Response codes: 0 is success, 1 means the user cancelled, and any other value is a refusal.
    if (response.Code == 1) {
      throw std::runtime_error(Who(interface) + method +
                               " was cancelled (the dialog was closed without choosing)");
    }
    if (response.Code != 0) {
      throw std::runtime_error(Who(interface) + method + " was refused (response " +
                               std::to_string(response.Code) + ")");
    }
    return response;
  }

  // interface's CreateSession; returns the session's handle.
  std::string CreateSession(const char* interface) {
    // handle names the Request path; sessionToken is a separate token the portal uses to name the
    // session object.
    const std::string handle = NewToken();
    const std::string sessionToken = NewToken();
    TResponse created = Request(
        interface, "CreateSession", handle,
        [&](sd_bus_message* m) {
          Check(sd_bus_message_open_container(m, 'a', "{sv}"), "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "handle_token", "s", handle.c_str()),
                "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "session_handle_token", "s", sessionToken.c_str()),
                "cannot call");
          Check(sd_bus_message_close_container(m), "cannot call");
        },
        kRequestWait);
    std::string session;
    // Only session_handle is read; every other key returns false, and ReadDict skips its variant.
    ReadDict(created.Message.get(), [&](const std::string& key) {
      return key == "session_handle" && ReadVariantString(created.Message.get(), session);
    });
    if (session.empty()) throw std::runtime_error(Who(interface) + "CreateSession gave no session");
    return session;
  }

  // Ends a session (its streams or shortcuts with it); nothing to do for an empty handle.
  void CloseSession(const std::string& session) {
    if (session.empty()) return;
    TError error;
    // The reply and the error are dropped: closing a session that is already gone changes nothing
    // for the caller.
    sd_bus_call_method(Bus.get(), kDesktop, session.c_str(), "org.freedesktop.portal.Session",
                       "Close", &error.Value, nullptr, "");
  }
};

// Portal capabilities are read once at construction; Start fills in the session and any restore
// token the portal returns.
struct TScreenCastPortal::TImpl {
  TPortalBus Portal;
  std::string SessionHandle;
  std::string RestoreToken;
  uint32_t PortalVersion = 0;
  uint32_t SourceTypes = 0;
  uint32_t CursorModes = 0;
};

TScreenCastPortal::TScreenCastPortal() : Impl(std::make_unique<TImpl>()) {
  sd_bus* bus = Impl->Portal.Bus.get();
  // Each read throws when there is no portal, so construction fails before any session exists.
  Impl->PortalVersion = ReadUintProperty(bus, "version");
  Impl->SourceTypes = ReadUintProperty(bus, "AvailableSourceTypes");
  Impl->CursorModes = ReadUintProperty(bus, "AvailableCursorModes");
}

// Closing the session ends its streams; an empty handle (Start never ran) does nothing.
TScreenCastPortal::~TScreenCastPortal() { Impl->Portal.CloseSession(Impl->SessionHandle); }

uint32_t TScreenCastPortal::Version() const { return Impl->PortalVersion; }
uint32_t TScreenCastPortal::AvailableSourceTypes() const { return Impl->SourceTypes; }
uint32_t TScreenCastPortal::AvailableCursorModes() const { return Impl->CursorModes; }
const std::string& TScreenCastPortal::NewRestoreToken() const { return Impl->RestoreToken; }

TScreenCastStream TScreenCastPortal::Start(const TScreenCastRequest& request) {
  TImpl& d = *Impl;
  // The calls go in order CreateSession, SelectSources, Start, and each waits for its Response. A
  // failure throws and leaves an opened session for the destructor to close.
  d.SessionHandle = d.Portal.CreateSession(kScreenCast);
  {
    const std::string handle = d.Portal.NewToken();
    d.Portal.Request(
        kScreenCast, "SelectSources", handle,
        [&](sd_bus_message* m) {
          Check(sd_bus_message_append(m, "o", d.SessionHandle.c_str()), "cannot call");
          Check(sd_bus_message_open_container(m, 'a', "{sv}"), "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "handle_token", "s", handle.c_str()),
                "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "types", "u", request.SourceTypes), "cannot call");
          // multiple is false, so only one source is asked for.
          Check(sd_bus_message_append(m, "{sv}", "multiple", "b", 0), "cannot call");
          // Options are added by portal version: cursor_mode from version 2, persist_mode and
          // restore_token from version 4.
          if (d.PortalVersion >= 2) {
            Check(sd_bus_message_append(m, "{sv}", "cursor_mode", "u", request.CursorMode),
                  "cannot call");
          }
          if (d.PortalVersion >= 4) {
            Check(sd_bus_message_append(m, "{sv}", "persist_mode", "u", kPersistUntilRevoked),
                  "cannot call");
            // An empty restore token is left out rather than sent.
            if (!request.RestoreToken.empty()) {
              Check(sd_bus_message_append(m, "{sv}", "restore_token", "s",
                                          request.RestoreToken.c_str()),
                    "cannot call");
            }
          }
          Check(sd_bus_message_close_container(m), "cannot call");
        },
        kRequestWait);
  }
  TScreenCastStream stream;
  bool haveStream = false;
  {
    const std::string handle = d.Portal.NewToken();
    TPortalBus::TResponse started = d.Portal.Request(
        kScreenCast, "Start", handle,
        [&](sd_bus_message* m) {
          // The empty string fills the parent-window argument.
          Check(sd_bus_message_append(m, "os", d.SessionHandle.c_str(), ""), "cannot call");
          Check(sd_bus_message_open_container(m, 'a', "{sv}"), "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "handle_token", "s", handle.c_str()),
                "cannot call");
          Check(sd_bus_message_close_container(m), "cannot call");
        },
        kDialogWait);
    sd_bus_message* m = started.Message.get();
    // Of the results, only restore_token and streams are read. The streams variant is entered by
    // hand, because each stream is a struct of node id and properties.
    ReadDict(m, [&](const std::string& key) {
      if (key == "restore_token") return ReadVariantString(m, d.RestoreToken);
      if (key != "streams" || !VariantIs(m, "a(ua{sv})")) return false;
      Check(sd_bus_message_enter_container(m, 'v', "a(ua{sv})"), "bad answer");
      Check(sd_bus_message_enter_container(m, 'a', "(ua{sv})"), "bad answer");
      int r;
      // Every stream struct is read to its end so the containers stay balanced, though only the
      // first stream is kept.
      while ((r = sd_bus_message_enter_container(m, 'r', "ua{sv}")) > 0) {
        TScreenCastStream one;
        Check(sd_bus_message_read(m, "u", &one.NodeId), "bad answer");
        ReadDict(m, [&](const std::string& prop) {
          if (prop == "size" && VariantIs(m, "(ii)")) {
            // size and source_type are read only when their variant has the expected type;
            // anything else is skipped by ReadDict.
            Check(sd_bus_message_read(m, "v", "(ii)", &one.Width, &one.Height), "bad answer");
            return true;
          }
          if (prop == "source_type" && VariantIs(m, "u")) {
            Check(sd_bus_message_read(m, "v", "u", &one.SourceType), "bad answer");
            return true;
          }
          return false;
        });
        Check(sd_bus_message_exit_container(m), "bad answer");
        if (!haveStream) {
          stream = one;  // we asked for one source; the first is it
          haveStream = true;
        }
      }
      Check(r, "bad answer");
      // Two exits: first the array, then the variant. This leaves the message where ReadDict
      // expects it, at the end of the dict entry.
      Check(sd_bus_message_exit_container(m), "bad answer");
      Check(sd_bus_message_exit_container(m), "bad answer");
      return true;
    });
  }
  if (!haveStream) throw std::runtime_error("screen-cast portal: Start gave no stream");
  // Example: a size of 40000×1080 fails the 32768 bound, so both dimensions become 0.
  if (stream.Width < 0 || stream.Height < 0 || stream.Width > 32768 || stream.Height > 32768) {
    stream.Width = stream.Height = 0;  // not believable: learn it from the stream instead
  }
  return stream;
}

int TScreenCastPortal::OpenPipeWireRemote() {
  TImpl& d = *Impl;
  TError error;
  sd_bus_message* replyRaw = nullptr;
  // The reply itself carries the descriptor, so a plain method call serves here, with no Response
  // to wait for.
  const int r = sd_bus_call_method(d.Portal.Bus.get(), kDesktop, kDesktopPath, kScreenCast,
                                   "OpenPipeWireRemote", &error.Value, &replyRaw, "oa{sv}",
                                   d.SessionHandle.c_str(), 0);
  if (r < 0)
    throw std::runtime_error("screen-cast portal: OpenPipeWireRemote failed: " + error.Text(r));
  TMessage reply(replyRaw);
  int fd = -1;
  Check(sd_bus_message_read(reply.get(), "h", &fd), "bad answer");
  // The message owns its descriptor; ours outlives it.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) throw std::runtime_error("screen-cast portal: cannot keep the PipeWire descriptor");
  return own;
}

// Only probes: it opens a new connection with a 5 s call timeout and reads the version property;
// any failure means the portal is not offered.
bool ScreenCastPortalOffered() {
  try {
    TBus bus = OpenSessionBus();
    sd_bus_set_method_call_timeout(bus.get(), 5'000'000);  // an activated portal starts within that
    ReadUintProperty(bus.get(), "version");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qc::platform::portal

namespace qc::platform {

using namespace portal;

// OnSignal runs inside sd_bus_process. During construction that is on the constructor's thread,
// within its Requests; after construction it is on Listener. It reads SessionHandle, Id and
// OnActivated, which are all set before Listener starts.
struct TPortalShortcut::TImpl {
  TPortalBus Portal;
  std::string SessionHandle;
  std::string Id;
  std::function<void()> OnActivated;
  TSlot ActivatedSlot;
  std::atomic<bool> Stop{false};
  std::thread Listener;

  static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TImpl*>(userdata);
    const char* session = nullptr;
    const char* id = nullptr;
    if (sd_bus_message_read(m, "os", &session, &id) < 0 || !session || !id) return 0;
    // Only an Activated signal for this session and this shortcut id calls OnActivated, on
    // whichever thread is dispatching.
    if (self->SessionHandle == session && self->Id == id && self->OnActivated) self->OnActivated();
    return 0;
  }

  void Listen() {
    // Woken every 200 ms to see whether to stop; presses are rare, so that is no cost.
    while (!Stop) {
      const int r = sd_bus_process(Portal.Bus.get(), nullptr);
      if (r < 0) return;  // the bus went away: no more presses
      if (r > 0) continue;
      if (sd_bus_wait(Portal.Bus.get(), 200'000) < 0) return;
    }
  }
};

// The same probe as for screen casting, made against the GlobalShortcuts interface's version.
bool TPortalShortcut::Offered() {
  try {
    TBus bus = OpenSessionBus();
    sd_bus_set_method_call_timeout(bus.get(), 5'000'000);
    ReadUintProperty(bus.get(), "version", kGlobalShortcuts);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TPortalShortcut::TPortalShortcut(const std::string& id, const std::string& description,
                                 const std::string& preferredTrigger,
                                 std::function<void()> onActivated)
    : Impl(std::make_unique<TImpl>()) {
  TImpl& d = *Impl;
  d.Id = id;
  d.OnActivated = std::move(onActivated);
  ReadUintProperty(d.Portal.Bus.get(), "version", kGlobalShortcuts);  // throws when there is none
  sd_bus_slot* raw = nullptr;
  // Matches Activated for every session on the portal object, and OnSignal filters by session and
  // id. The slot lives inside d, so it ends before d does.
  Check(sd_bus_match_signal(d.Portal.Bus.get(), &raw, nullptr, kDesktopPath, kGlobalShortcuts,
                            "Activated", &TImpl::OnSignal, &d),
        "cannot subscribe");
  d.ActivatedSlot.reset(raw);
  d.SessionHandle = d.Portal.CreateSession(kGlobalShortcuts);
  const std::string handle = d.Portal.NewToken();
  try {
    // The desktop may ask the user which key to give us.
    d.Portal.Request(
        kGlobalShortcuts, "BindShortcuts", handle,
        [&](sd_bus_message* m) {
          Check(sd_bus_message_append(m, "o", d.SessionHandle.c_str()), "cannot call");
          // The shortcuts argument is an array of (id, options) structs, and one entry is sent.
          // The empty string appended after it fills the parent-window argument.
          Check(sd_bus_message_open_container(m, 'a', "(sa{sv})"), "cannot call");
          Check(sd_bus_message_open_container(m, 'r', "sa{sv}"), "cannot call");
          Check(sd_bus_message_append(m, "s", id.c_str()), "cannot call");
          Check(sd_bus_message_open_container(m, 'a', "{sv}"), "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "description", "s", description.c_str()),
                "cannot call");
          Check(
              sd_bus_message_append(m, "{sv}", "preferred_trigger", "s", preferredTrigger.c_str()),
              "cannot call");
          Check(sd_bus_message_close_container(m), "cannot call");
          Check(sd_bus_message_close_container(m), "cannot call");
          Check(sd_bus_message_close_container(m), "cannot call");
          Check(sd_bus_message_append(m, "s", ""), "cannot call");
          Check(sd_bus_message_open_container(m, 'a', "{sv}"), "cannot call");
          Check(sd_bus_message_append(m, "{sv}", "handle_token", "s", handle.c_str()),
                "cannot call");
          Check(sd_bus_message_close_container(m), "cannot call");
        },
        kDialogWait);
  } catch (...) {
    d.Portal.CloseSession(d.SessionHandle);
    throw;
  }
  // Listener starts only after binding. Until then, only the constructor's Requests dispatch the
  // bus, and after it only Listener does, until the destructor joins it.
  d.Listener = std::thread([&d] { d.Listen(); });
}

TPortalShortcut::~TPortalShortcut() {
  TImpl& d = *Impl;
  // Stop is checked between waits of up to 200 ms, so the join can take that long. The session is
  // closed only after the thread is gone, because both would use the bus.
  d.Stop = true;
  if (d.Listener.joinable()) d.Listener.join();
  d.Portal.CloseSession(d.SessionHandle);
}

}  // namespace qc::platform
