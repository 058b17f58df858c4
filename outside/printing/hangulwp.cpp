// Stand-in of the Hangul word processor, as far as printing goes:
// "/p <document>" prints the document's text on the default printer in a
// Hangul face. Without /p the document is only opened, which prints nothing.
// Exit code 0, or 1 for a wrong command line, 2 when the document cannot be
// read, 3 when printing fails.
#include <string>
#include <vector>

#include "outside/printing/text_print.h"
#include "platform/base/files.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  bool print = false;
  std::string document;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "/p" || args[i] == "/P")
      print = true;
    else if (document.empty())
      document = args[i];
    else
      return 1;
  }
  if (document.empty()) return 1;
  printapp::TextJob job;
  if (!printapp::ReadDocumentText(document, job.text)) return 2;
  if (!print) return 0;
  job.document = std::string(platform::FileNamePart(document));
  job.face = "NanumGothic";
  return printapp::PrintText(job) > 0 ? 0 : 3;
}
