// The shell's print handler for text files: Textprint "<document>" prints
// the document's text on the default printer. Exit code 0, or 1 for a
// wrong command line, 2 when the document cannot be read, 3 when printing
// fails.
#include <string>
#include <vector>

#include "outside/printing/text_print.h"
#include "platform/base/files.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.size() != 2 || args[1].empty()) return 1;
  printapp::TextJob job;
  if (!printapp::ReadDocumentText(args[1], job.text)) return 2;
  job.document = std::string(platform::FileNamePart(args[1]));
  return printapp::PrintText(job) > 0 ? 0 : 3;
}
