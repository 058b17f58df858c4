// Passwords and permissions of the linked document. In the locked state each
// export gives its fixed answer and changes nothing.
#include "kvx.h"
#include "kvx/format/link_document.h"
#include "kvx/format/password.h"
#include "platform/base/export_guard.h"

using namespace kvx;
using platform::GuardExport;

namespace {

bool Locked() {
  return Link().locked;
}
LinkDocument& Doc() {
  return Link().doc;
}

}  // namespace

KVX_API int IS_PASSWORD() {
  // The conditional applies to the whole && expression, so the locked state answers 0 even when a
  // password is held. A stored word of 0 stands for no password.
  return GuardExport(0, [] { return !Locked() && Doc().head.open_password != 0 ? 1 : 0; });
}

KVX_API int Check_Password(const char* password) {
  // Only the hash is kept, so the given text is hashed the same way and the two words are
  // compared.
  return GuardExport(0, [&] { return PasswordHash(password) == Doc().head.open_password ? 1 : 0; });
}

KVX_API int Q4MKVXEdit_SetOpenPassword(const char* password) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    // A text that hashes to 0 removes the password, since IS_PASSWORD takes 0 as none.
    Doc().head.open_password = PasswordHash(password);
    return 1;
  });
}

KVX_API int Q4MKVXEdit_HasAdminPassword() {
  return GuardExport(0, [] {
    return Locked() ? 0 : static_cast<int>(Doc().extension()[ExtensionBlock::kAdminPassword]);
  });
}

KVX_API int Q4MKVXEdit_CheckAdminPassword(const char* password) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    return PasswordHash(password) == Doc().sections.admin_password ? 1 : 0;
  });
}

KVX_API int Q4MKVXEdit_SetAdminPassword(const char* password) {
  return GuardExport(0, [&] {
    LinkDocument& doc = Doc();
    uint32_t hash = PasswordHash(password);
    doc.sections.admin_password = hash;
    doc.extension()[ExtensionBlock::kAdminPassword] = hash != 0 ? 1 : 0;
    // The flag is raised but not lowered when the password goes, because the extension block also
    // carries the edit setting and the record table mark.
    if (hash != 0) doc.flags()[FlagBlock::kExtension] = 1;
    return 1;
  });
}

// Takes a finished hash, while Range_BlackMarking_Check_Password takes the text. The caller must
// have made it with the same PasswordHash, or no check will match.
KVX_API int Range_BlackMarking_Set_Password(uint32_t hash) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    Doc().sections.range_password = hash;
    return 1;
  });
}

// Checked against what is held in every state: a locked library does not
// open the range marking of a document it holds.
KVX_API int Range_BlackMarking_Check_Password(const char* password) {
  return GuardExport(
      0, [&] { return PasswordHash(password) == Doc().sections.range_password ? 1 : 0; });
}

KVX_API int Q4MKVXEdit_GetPermissionCopyPaste() {
  return GuardExport(
      0, [] { return Locked() ? 0 : static_cast<int>(Doc().flags()[FlagBlock::kCopyPaste]); });
}

KVX_API int Q4MKVXEdit_SetPermissionCopyPaste(uint8_t value) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    Doc().flags()[FlagBlock::kCopyPaste] = value;
    return 1;
  });
}

KVX_API int Q4MKVXEdit_GetPremissionHTM() {
  return GuardExport(
      0, [] { return Locked() ? 0 : static_cast<int>(Doc().flags()[FlagBlock::kHtmlExport]); });
}

KVX_API int Q4MKVXEdit_SetPermissionHTM(uint8_t value) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    Doc().flags()[FlagBlock::kHtmlExport] = value;
    return 1;
  });
}

KVX_API int Q4MKVXEdit_GetPermissionEdit() {
  return GuardExport(0, [] {
    // The byte states a prohibition, so the locked answer is 1 where the copy and HTML getters
    // answer 0.
    return Locked() ? 1 : static_cast<int>(Doc().extension()[ExtensionBlock::kEditForbidden]);
  });
}

KVX_API int Q4MKVXEdit_SetPermissionEdit(int32_t value) {
  return GuardExport(0, [&] {
    if (Locked()) return 0;
    Doc().flags()[FlagBlock::kExtension] = 1;
    // Only the low byte is kept: 257 is stored as 1 and 256 as 0.
    Doc().extension()[ExtensionBlock::kEditForbidden] = static_cast<uint8_t>(value & 0xFF);
    return 1;
  });
}
