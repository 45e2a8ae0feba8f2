// stowhold: holds fixed-size blocks for the main program, which reaches it through the channel
// named on the command line:  stowhold <channel name> <BlockBytes> <BlockCapacity>
// It prints nothing unless it fails: then one line on standard error and a non-zero exit code
// (channel::TServerExitCode), without ever signalling "_InitEvent".

#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "channel/channel_layout.h"
#include "channel/channel_objects.h"
#include "core/parse_integer.h"
#include "server/memory_server.h"

namespace {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return code;
}

// Base-10 text as the client writes it: leading white space, an optional sign, digits up to the
// first other character. No digits at all, or a value outside 0..4294967295, is no block count.
std::optional<uint32_t> ParseNumber(const char* text) {
  constexpr qc::TIntegerSyntax kCount{.Min = 0,
                                      .Max = std::numeric_limits<uint32_t>::max(),
                                      .LeadingSpace = true,
                                      .TrailingText = true};
  const std::optional<int64_t> value = qc::ParseInteger(text, kCount);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qc::channel;

  // End with the client, so that a crashed main program never leaves the blocks held. The client
  // may already have gone before this line ran; its process id tells.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (const char* client = std::getenv(kClientPidVariable); client && *client) {
    if (std::to_string(::getppid()) != client)
      return Fail(secClientGone, "stowhold: the client has already ended");
  }

  if (argc < 1 + kServerArgumentCount)
    return Fail(secUsage,
                "stowhold: usage: stowhold <channel name> <block bytes> <block capacity>");
  const std::string channel = argv[1];
  const std::optional<uint32_t> blockBytes = ParseNumber(argv[2]);
  if (!blockBytes)
    return Fail(secBadNumber,
                std::string("stowhold: block size is not a number: \"") + argv[2] + "\"");
  const std::optional<uint32_t> blockCapacity = ParseNumber(argv[3]);
  if (!blockCapacity)
    return Fail(secBadNumber,
                std::string("stowhold: block capacity is not a number: \"") + argv[3] + "\"");
  if (!IsValidChannelName(channel))
    return Fail(secObjectMissing, "stowhold: \"" + channel + "\" is no channel name");

  try {
    qc::server::TMemoryServer server(channel, *blockBytes, *blockCapacity);
    server.Run();
  } catch (const qc::server::TServerFailure& failure) {
    return Fail(failure.Code, failure.Message);
  } catch (const std::exception& e) {
    return Fail(secFailure, std::string("stowhold: ") + e.what());
  }
  return secOk;
}
