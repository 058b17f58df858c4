// Dexmo, the converter.
#include "dexmo/dexmo_app.h"

int main() {
  dexmo::CDexmoApp app;
  app.InitInstance();
  return 0;
}
