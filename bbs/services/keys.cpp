#include "bbs/log.h"
#include "bbs/services/services.h"

namespace bbs {

int16_t PollKey(HostContext* c) { return static_cast<int16_t>(c->local_keys.Poll(c->caller)); }

// A keyboard hook gets the local keys with a BIOS form before the door does (bios_keys.h).
void InstallHook(HostContext* c, int16_t kind, HostKeyHook hook, void*) {
  if (kind == kHookKeyboard)
    c->local_keys.InstallHook(hook);
  else
    HostLog("hooks of kind %d are not provided", kind);
}

// The BIOS's and DOS's keyboard buffer.
uint8_t StoreKeystroke(HostContext* c, uint8_t scan, uint8_t character) {
  return c->local_keys.Store(scan, character) ? 0 : 1;
}

void FlushTypeAhead(HostContext* c, uint8_t input_function) {
  c->local_keys.Flush();
  // 02h, all a module passes, names no input function; DOS would run 01h, 06h, 07h, 08h or 0Ah next
  static bool said = false;
  if (!said && (input_function == 0x01 || (input_function >= 0x06 && input_function <= 0x08) || input_function == 0x0A)) {
    said = true;
    HostLog("DOS input function %02Xh after a flush is not provided", input_function);
  }
}

}  // namespace bbs
