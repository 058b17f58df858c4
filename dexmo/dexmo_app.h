// Dexmo's application: one instance at a time, the user-interface language,
// and the main dialog, with which the program ends.
#pragma once

#include <string>

namespace dexmo {

class CDexmoApp {
 public:
  // The name under which the program is listed among the machine's
  // processes while it runs.
  static constexpr char kProcessName[] = "VORNA Dexmo.exe";

  // Runs the program; false in every case, so that it ends with its dialog.
  // `program_folder` (empty: the running program's folder) holds config.ini
  // and Sheetrun.exe.
  bool InitInstance(std::u16string program_folder = {});
};

}  // namespace dexmo
