// A person at Dexmo's main dialog, played through the headless driver: the
// program started as it starts, a source and a save folder chosen through
// their Browse buttons, a name typed, Convert pressed, the end waited for,
// and the messages read and answered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/headless.h"

namespace dexmo {
class CDexmoDlg;
}  // namespace dexmo

namespace dexmouser {

// The sample text the main job converts when it is given no document.
std::string SampleText();

class DexmoSession {
 public:
  // `program_folder` holds config.ini (and Sheetrun.exe).
  explicit DexmoSession(std::u16string program_folder);
  ~DexmoSession();  // closes the program when it still runs

  platform::ui::HeadlessDriver& driver() { return *driver_; }

  // Starts the program; false when its main dialog did not open.
  bool Start();
  // True once the program has ended (its start returned).
  bool Ended() const;
  platform::ui::Hwnd main() const { return main_; }
  dexmo::CDexmoDlg* dialog() const;

  // Through the Browse buttons and their dialogs.
  bool ChooseSource(const std::u16string& path);
  bool ChooseSaveFolder(const std::u16string& folder);
  void TypeName(const std::u16string& name);
  // Presses Convert and lets the worker's start pause pass.
  bool Convert();

  // Waits, moving the framework's clock along with real time, until the
  // main dialog is enabled again or a message is shown: true, or false
  // after `real_limit_ms`.
  bool WaitForEnd(uint32_t real_limit_ms = 60000);

  // Waits, moving the clock along as WaitForEnd does, until every program
  // started from this process (Docfeeder and what it started) has ended:
  // true, or false after `real_limit_ms`.
  bool WaitForPrograms(uint32_t real_limit_ms);

  // The message dialog open now, or null; the text of the last message
  // shown; OK on the open message dialog.
  platform::ui::Hwnd OpenMessage() const;
  std::string LastMessage() const;
  bool AnswerMessage();

  // The Exit button; waits for the program to end.
  bool Exit();

 private:
  std::u16string program_folder_;
  std::unique_ptr<platform::ui::HeadlessDriver> driver_;
  size_t thread_ = 0;
  bool started_ = false;
  platform::ui::Hwnd main_ = nullptr;
};

}  // namespace dexmouser
