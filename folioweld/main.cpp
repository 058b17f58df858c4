// Folioweld: binds pictures into one KVX document. It takes no arguments.
#include "folioweld/folioweld_app.h"

int main() {
  folioweld::CFolioweldApp app;
  app.InitInstance();
  return 0;
}
