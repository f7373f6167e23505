// What every run can have, whichever frontend shows it: a key script in emulated time with
// its captures, the audio into a WAV file, and a limit of emulated time after which the
// program is ended. The launcher runs it beside the frontend; alone, it is the headless run.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/script.h"
#include "pc/frontend/wav.h"

namespace pc {

// Takes a capture of the frame a shot or a text command asked for; false with why (the session
// puts the script's place before it).
using Capturer = std::function<bool(const Frame& frame, const ScriptAction& action, std::string& error)>;
// A shot as a PNG file, a text as a UTF-8 file of the screen's 25 lines, at the action's path.
bool CaptureToFile(const Frame& frame, const ScriptAction& action, std::string& error);

class Session : public Frontend {
 public:
  explicit Session(Capturer capture = CaptureToFile) : capture_(std::move(capture)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void SetScript(std::vector<ScriptAction> actions, std::string name);
  // Creates the WAV file now; false (with error()) when it cannot.
  bool OpenWav(const std::string& path, uint32_t rate);
  // Once the script is through, the program is ended when this much emulated time has passed.
  void SetLimit(std::optional<uint64_t> ns) { limitNs_ = ns; }

  bool WantsPixels() const override;
  void Present(const Frame& frame) override;
  bool WantsAudio() const override { return wavOpen_; }
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

  // After the program ended: the captures the script still holds are taken of the screen
  // as the program left it. Returns a note naming the first key that came too late, or "".
  std::string AfterEnd(const Frame& screen);

  // Closes the WAV file; the first failure of the run, if any ("" when none).
  std::string Finish();
  const std::string& error() const { return error_; }
  // Every command taken and the last wait over.
  bool ScriptDone(uint64_t now) const { return next_ >= actions_.size() && now >= due_; }

 private:
  void Fail(Controls& controls, std::string message);
  bool Capture(const Frame& frame, const ScriptAction& a);
  std::string Where(const ScriptAction& a) const;

  Capturer capture_;
  std::vector<ScriptAction> actions_;
  std::string scriptName_;
  size_t next_ = 0;
  uint64_t due_ = 0;            // emulated time the next action is due
  bool captureDue_ = false;     // a shot or text waits for the next frame
  WavWriter wav_;
  bool wavOpen_ = false;
  std::optional<uint64_t> limitNs_;
  bool endRequested_ = false;
  bool failed_ = false;         // an error that must end the run
  std::string error_;
};

}  // namespace pc
