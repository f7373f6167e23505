// The terminal frontend: the text screen drawn in the terminal the program was started from,
// keys decoded from what the terminal sends, the sound through SDL audio when there is a
// device, in real time. Raw mode and the alternate screen are undone on every way out.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pc/frontend.h"
#include "pc/frontend/screen_text.h"
#include "pc/frontend/sdl_audio.h"
#include "pc/frontend/terminal_input.h"
#include "pc/frontend/terminal_screen.h"

namespace pc {

class TerminalFrontend : public Frontend {
 public:
  // Standard input and output are a terminal.
  static bool Usable();
  // name: what messages on stderr are signed with; the characters go out in encoding, the
  // colours at the depth TERM and COLORTERM tell.
  static std::unique_ptr<TerminalFrontend> Open(const std::string& name, Charset encoding);
  ~TerminalFrontend() override;

  void Present(const Frame& frame) override;
  bool WantsAudio() const override { return audio_.open(); }
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

 private:
  explicit TerminalFrontend(Charset encoding);
  void TakeSize();  // asks the terminal how large it is now

  TerminalScreen screen_;
  TerminalInput input_;
  SdlAudio audio_;
  bool endAsked_ = false;
  std::string name_;
  std::optional<std::pair<int, int>> tooSmall_;  // the last size too small for the screen
};

}  // namespace pc
