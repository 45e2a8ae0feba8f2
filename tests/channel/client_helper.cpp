// A main program in miniature: opens a stream onto stowhold, writes the server's process id and
// the channel name into a file, and waits until it is killed.
//   channel_client_helper <server folder> <report file>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "channel/channel_objects.h"
#include "channel/shared_memory_stream.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  qc::TSharedMemoryStream stream(qc::channel::NewChannelName(), 4096, 4, qc::kServerFileName,
                                 argv[1]);
  {
    std::ofstream report(std::string(argv[2]) + ".part");
    report << stream.ServerProcessId() << ' ' << stream.ChannelName() << '\n';
  }
  std::rename((std::string(argv[2]) + ".part").c_str(), argv[2]);
  for (;;) ::pause();
}
