// Stand-in of Sheetrun, the office-document printer: Sheetrun "<document>"
// "<printer>" prints the document's text on the named printer. Exit code 0
// when printed, 1 for a wrong command line, 2 when the document cannot be
// read, 3 when printing fails.
#include <string>
#include <vector>

#include "outside/printing/text_print.h"
#include "platform/base/files.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.size() != 3 || args[1].empty() || args[2].empty()) return 1;
  printapp::TextJob job;
  if (!printapp::ReadDocumentText(args[1], job.text)) return 2;
  job.printer = args[2];
  job.document = std::string(platform::FileNamePart(args[1]));
  return printapp::PrintText(job) > 0 ? 0 : 3;
}
