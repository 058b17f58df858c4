// Docfeeder "<PDF document>" "<printer>".
#include "docfeeder/docfeeder.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
  return docfeeder::WinMain(platform::ProgramArguments(argc, argv));
}
