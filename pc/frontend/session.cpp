#include "pc/frontend/session.h"

#include <algorithm>

namespace pc {

void Session::SetScript(std::vector<ScriptAction> actions, std::string name) {
  actions_ = std::move(actions);
  scriptName_ = std::move(name);
  next_ = 0;
  due_ = 0;
}

bool Session::OpenWav(const std::string& path, uint32_t rate) {
  wavOpen_ = wav_.Open(path, rate);
  if (!wavOpen_) error_ = wav_.error();
  return wavOpen_;
}

std::string Session::Where(const ScriptAction& a) const {
  return scriptName_ + ":" + std::to_string(a.line) + ": ";
}

void Session::Fail(Controls& controls, std::string message) {
  if (error_.empty()) error_ = std::move(message);
  failed_ = true;
  if (!endRequested_) {
    endRequested_ = true;
    controls.RequestEnd();
  }
}

bool Session::WantsPixels() const {
  return captureDue_ && actions_[next_].kind == ScriptAction::Kind::kShot;
}

bool Session::Capture(const Frame& frame, const ScriptAction& a) {
  std::string why;
  if (capture_(frame, a, why)) return true;
  if (error_.empty()) error_ = Where(a) + why;
  return false;
}

void Session::Present(const Frame& frame) {
  if (!captureDue_) return;
  if (!Capture(frame, actions_[next_])) failed_ = true;  // Poll ends the run
  captureDue_ = false;
  due_ = std::max(due_, frame.NowNs());
  ++next_;
}

std::string Session::AfterEnd(const Frame& screen) {
  std::string note;
  if (failed_) return note;  // the run was cut short for an error of its own
  for (; next_ < actions_.size(); ++next_) {
    const ScriptAction& a = actions_[next_];
    switch (a.kind) {
      case ScriptAction::Kind::kShot:
      case ScriptAction::Kind::kText:
        Capture(screen, a);
        break;
      case ScriptAction::Kind::kKeyDown:
      case ScriptAction::Kind::kCtrlBreak:
        if (note.empty()) note = Where(a) + "the program had ended; keys from here on were not sent";
        break;
      default:
        break;
    }
  }
  captureDue_ = false;
  return note;
}

void Session::Audio(const int16_t* samples, size_t count) {
  if (!wavOpen_) return;
  wav_.Write(samples, count);
  if (!wav_.ok() && error_.empty()) {
    error_ = wav_.error();
    failed_ = true;
  }
}

void Session::Poll(Controls& controls) {
  if (failed_) {
    Fail(controls, error_);
    return;
  }
  const uint64_t now = controls.NowNs();
  while (next_ < actions_.size() && !captureDue_ && now >= due_) {
    const ScriptAction& a = actions_[next_];
    switch (a.kind) {
      case ScriptAction::Kind::kWait:
        due_ += a.ns;
        break;
      case ScriptAction::Kind::kKeyDown:
        controls.KeyDown(a.key);
        break;
      case ScriptAction::Kind::kKeyUp:
        controls.KeyUp(a.key);
        break;
      case ScriptAction::Kind::kCtrlBreak:
        controls.CtrlBreak();
        break;
      case ScriptAction::Kind::kShot:
      case ScriptAction::Kind::kText:
        captureDue_ = true;  // taken at the next frame
        continue;
    }
    ++next_;
  }
  if (limitNs_ && ScriptDone(now) && now >= *limitNs_ && !endRequested_) {
    endRequested_ = true;
    controls.RequestEnd();
  }
}

std::string Session::Finish() {
  if (wavOpen_) {
    wavOpen_ = false;
    if (!wav_.Close() && error_.empty()) error_ = wav_.error();
  }
  return error_;
}

}  // namespace pc
