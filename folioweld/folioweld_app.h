// The application: one instance at a time, the user-interface language of
// the system, and the main dialog, with which the program ends.
#pragma once

namespace folioweld {

class CFolioweldApp {
 public:
  // False in every case: the program ends when the main dialog does (at
  // once when another Folioweld window exists).
  bool InitInstance();
};

}  // namespace folioweld
