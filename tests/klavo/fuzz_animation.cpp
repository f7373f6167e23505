// libFuzzer target: any bytes as the chosen animation file, read and played by the door through the recording
// host. The door must end, free every block, close the file and keep its settings inside their tables.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "klavo/door/door.h"
#include "recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostContext host;
  host.files["C:\\PB\\ENTERS\\ENTER1.ANS"] = std::string(reinterpret_cast<const char*>(data), size);
  host.logReads = false;
  host.keyAfterPolls = 64;  // a few rounds of most plays
  InstallRecordingHost(host);
  FramePause = 20;
  if (RunModule({"24", "1", "BACKDROP.ANS"}) != 0) std::abort();
  if (!host.liveBlocks.empty() || !host.openFiles.empty() || !host.faults.empty()) std::abort();
  if (LastFrame < -1 || LastFrame >= LineCount || FramePause < 0 || FramePause > 30) std::abort();
  return 0;
}
