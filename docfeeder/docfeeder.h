// Docfeeder: prints one PDF document on a printer through the program
// associated with PDF files, with that printer as the default printer
// meanwhile, and ends the viewer once the converter signals that the job
// has been collected or the converter is gone.
#pragma once

#include <string>
#include <vector>

namespace docfeeder {

// The program's run: arguments as the program got them (its name first,
// then the PDF path and the printer name). The exit code: 0, or -1 when no
// PDF viewer is found or the event cannot be created. The default printer
// is as it was on every way out.
int WinMain(const std::vector<std::string>& args);

// 1 when a viewer window exists (remembered for minimising), else 0.
int FindReaderWindow();
// 1 while a process named "VORNA Dexmo.exe" runs (one that has ended is in
// no snapshot); 0 otherwise or when no process snapshot can be taken.
int IsMainProgramRunning();
// Dispatches every message waiting in the thread's queue.
void PumpMessages();

}  // namespace docfeeder
