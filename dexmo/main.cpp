// Dexmo, the converter.
#include "dexmo/dexmo_app.h"

int main() {
  CDexmoApp app;
  app.InitInstance();
  return 0;
}
