// Dexmo-run [document [save folder]]: converts one document end to end with
// Dexmo on a fresh stand-in machine, a person's clicks played by the
// headless driver. Without a document a sample text is written and
// converted; the save folder defaults to "dexmo-output" in the current
// folder. Prints the output path, its page count and the result; the exit
// status is 0 only when the document was written. It returns once the
// programs Dexmo started have ended.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dexmo/dexmo_dlg.h"
#include "kvx.h"
#include "outside/machine/machine_setup.h"
#include "outside/user/dexmo_session.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/shell/shell.h"

namespace {

namespace fs = std::filesystem;

// How long the programs Dexmo started (Docfeeder, the PDF viewer) are
// waited for.
constexpr uint32_t kProgramsLimitMs = 30000;

int Fail(const std::string& why) {
  std::printf("result: failed (%s)\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: Dexmo-run [document [save folder]]\n");
    return 2;
  }
  std::error_code ec;
  // A fresh machine for this run, removed at the end.
  std::string machine_root = (fs::temp_directory_path(ec) / "dexmo-run-XXXXXX").string();
  if (!::mkdtemp(machine_root.data())) return Fail("no machine folder");
  ::setenv("KVX_PLATFORM_ROOT", machine_root.c_str(), 1);
  // The machine goes once nothing started from here can use it any more.
  struct Cleanup {
    std::string root;
    ~Cleanup() {
      platform::WaitForStartedPrograms(kProgramsLimitMs);
      std::error_code e;
      fs::remove_all(root, e);
    }
  } cleanup{machine_root};

  if (!machine::InstallPrinters() || !machine::AssociatePrograms() ||
      !machine::SetInstallPath(machine::ProgramsFolder()))
    return Fail("the machine cannot be set up");

  std::string source;
  if (argc >= 2) {
    source = fs::absolute(argv[1], ec).string();
    if (!fs::is_regular_file(source, ec)) return Fail("no such document: " + source);
  } else {
    source = machine_root + "/sample.txt";
    const std::string text = dexmouser::SampleText();
    if (!platform::WriteFileAtomic(
            source,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
      return Fail("the sample cannot be written");
  }
  const std::string save = fs::absolute(argc >= 3 ? argv[2] : "dexmo-output", ec).string();
  fs::create_directories(save, ec);
  std::printf("source: %s\n", source.c_str());

  std::u16string output;
  std::string message;
  {
    dexmouser::DexmoSession session(
        platform::ToWide(platform::ToUtf8FromAnsi(machine::ProgramsFolder())));
    if (!session.Start()) return Fail("the main dialog did not open");
    if (!session.ChooseSource(platform::ToWide(source)) ||
        !session.ChooseSaveFolder(platform::ToWide(save)))
      return Fail("the source or the save folder cannot be chosen");
    if (!session.Convert()) return Fail("Convert cannot be pressed");
    if (!session.WaitForEnd(180000)) return Fail("no end within three minutes");
    output = session.dialog()->output_path();
    if (session.OpenMessage()) {
      message = session.LastMessage();
      session.AnswerMessage();
    }
    // The printing programs end while the dialog still answers them.
    session.WaitForPrograms(kProgramsLimitMs);
    session.Exit();
  }
  std::string out_utf8 = platform::ToUtf8(output);
  for (char& c : out_utf8)
    if (c == '\\') c = '/';
  std::printf("output: %s\n", out_utf8.c_str());
  if (!message.empty()) return Fail("Dexmo: " + message);
  std::string out_ansi;
  if (!platform::FileExists(out_utf8) || !platform::Utf8ToAnsi(out_utf8, out_ansi))
    return Fail("no document was written");
  const uint32_t pages = Get_KVX_PageNum(0, out_ansi.c_str(), 0);
  std::printf("pages: %u\n", pages);
  if (pages == 0) return Fail("the document has no pages");
  std::printf("result: converted\n");
  return 0;
}
