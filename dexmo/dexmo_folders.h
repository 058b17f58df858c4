// Where Dexmo finds its folders: the spool folder, the LocalLow folder, the
// installation folder and the program's own folder. Paths are UTF-16.
#pragma once

#include <string>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/ui.h"

namespace dexmo {

// Shows the message dialog with a title and a text (string ids; the text
// may be given formatted instead).
void ShowMessage(platform::ui::Hwnd owner, int title_id, int text_id);
void ShowMessageText(platform::ui::Hwnd owner, int title_id, const std::u16string& text);

// True when the system's major version is above 5.
bool IsVistaOrLater();
// The LocalLow known folder plus "\KVXVORNA", created. 1, or 0 before Vista
// or when the folder is unknown.
int GetLocalLowFolder(std::u16string& out);
// The registered installation folder; 1, or 0 after showing message 104.
int ReadInstallPath(platform::ui::Hwnd owner, std::u16string& out);
// The spool folder (LocalLow\KVXVORNA or the installation folder, plus
// "\kvx_tmp"), created. 1, or 0 (after message 123 when the folder's path
// cannot take the page files' names).
int GetSpoolFolder(platform::ui::Hwnd owner, std::u16string& out);
// The folder of the running program, without a trailing separator.
std::u16string ProgramFolder();
// "<folder>\<name>".
std::u16string JoinWide(std::u16string_view folder, std::u16string_view name);
// Where the file name of a path starts: after its last separator.
size_t NameOffset(std::u16string_view path);
// The extension with its dot, in lower case; empty when there is none.
std::u16string ExtensionOf(std::u16string_view path);
// The text in the system code page; empty when it does not convert whole.
std::string AnsiOf(std::u16string_view wide);
// A path for kvx and the imaging library: converted into a zero-filled
// 260-byte buffer in the system code page; empty when it does not convert
// whole or does not fit.
std::string ToAnsiPath(const std::u16string& wide);
// Message 123 with the path: the path cannot be used.
std::u16string PathUnusableText(std::u16string_view path);
// Write_KVX with the converter's fixed arguments (copying allowed, no
// wrapper line, watermark, attachments, owner or texts) and the reserved
// byte given: 1 from the printing road, 2 from the picture road.
int WriteConvertedDocument(const std::string& ansi_destination, uint8_t reserved);

}  // namespace dexmo
